// The black-body colour of a body's average temperature: Planck's law over the visible band,
// weighted by the CIE 1964 10° standard observer and converted to sRGB, brightest channel 255.

#include "galaxy/SystemBody.h"

#include <algorithm>
#include <cmath>

namespace {
	// Colour-matching functions x̄, ȳ, z̄ of the CIE 1964 10° standard observer at 360, 370, ...
	// 830 nm, to six decimals.
	constexpr int kNumWavelengths = 48;
	const float CMF[kNumWavelengths][3] = {
		{ 0.000000f, 0.000000f, 0.000001f },
		{ 0.000006f, 0.000001f, 0.000026f },
		{ 0.000160f, 0.000017f, 0.000705f },
		{ 0.002362f, 0.000253f, 0.010482f },
		{ 0.019110f, 0.002004f, 0.086011f },
		{ 0.084736f, 0.008756f, 0.389366f },
		{ 0.204492f, 0.021391f, 0.972542f },
		{ 0.314679f, 0.038676f, 1.553480f },
		{ 0.383734f, 0.062077f, 1.967280f },
		{ 0.370702f, 0.089456f, 1.994800f },
		{ 0.302273f, 0.128201f, 1.745370f },
		{ 0.195618f, 0.185190f, 1.317560f },
		{ 0.080507f, 0.253589f, 0.772125f },
		{ 0.016172f, 0.339133f, 0.415254f },
		{ 0.003816f, 0.460777f, 0.218502f },
		{ 0.037465f, 0.606741f, 0.112044f },
		{ 0.117749f, 0.761757f, 0.060709f },
		{ 0.236491f, 0.875211f, 0.030451f },
		{ 0.376772f, 0.961988f, 0.013676f },
		{ 0.529826f, 0.991761f, 0.003988f },
		{ 0.705224f, 0.997340f, 0.000000f },
		{ 0.878655f, 0.955552f, 0.000000f },
		{ 1.014160f, 0.868934f, 0.000000f },
		{ 1.118520f, 0.777405f, 0.000000f },
		{ 1.123990f, 0.658341f, 0.000000f },
		{ 1.030480f, 0.527963f, 0.000000f },
		{ 0.856297f, 0.398057f, 0.000000f },
		{ 0.647467f, 0.283493f, 0.000000f },
		{ 0.431567f, 0.179828f, 0.000000f },
		{ 0.268329f, 0.107633f, 0.000000f },
		{ 0.152568f, 0.060281f, 0.000000f },
		{ 0.081261f, 0.031800f, 0.000000f },
		{ 0.040851f, 0.015905f, 0.000000f },
		{ 0.019941f, 0.007749f, 0.000000f },
		{ 0.009577f, 0.003734f, 0.000000f },
		{ 0.004553f, 0.001774f, 0.000000f },
		{ 0.002175f, 0.000849f, 0.000000f },
		{ 0.001045f, 0.000408f, 0.000000f },
		{ 0.000508f, 0.000199f, 0.000000f },
		{ 0.000251f, 0.000098f, 0.000000f },
		{ 0.000126f, 0.000050f, 0.000000f },
		{ 0.000065f, 0.000025f, 0.000000f },
		{ 0.000033f, 0.000013f, 0.000000f },
		{ 0.000018f, 0.000007f, 0.000000f },
		{ 0.000009f, 0.000004f, 0.000000f },
		{ 0.000005f, 0.000002f, 0.000000f },
		{ 0.000003f, 0.000001f, 0.000000f },
		{ 0.000002f, 0.000001f, 0.000000f },
	};

	uint8_t Channel(double v)
	{
		if (!(v > 0.0))
			return 0;
		return uint8_t(std::min(v, 255.0));
	}
} // namespace

void SystemBodyData::UpdateColorFromTemperature()
{
	// No temperature (or a nonsensical negative one) has no light: black rather than the NaN the
	// formula would give below zero.
	if (averageTemp <= 0) {
		tempColor = Color(0, 0, 0, 255);
		return;
	}
	const double t = double(averageTemp);
	double x = 0.0, y = 0.0, z = 0.0;
	for (int i = 0; i < kNumWavelengths; ++i) {
		const double lambda = (360.0 + 10.0 * i) * 1e-9;
		const double l5 = lambda * lambda * lambda * lambda * lambda;
		const double w = 1.1910429723971884e-16 / (l5 * std::exp(1.9864458571489286e-25 / (lambda * 1.380649e-23 * t)));
		x += w * double(CMF[i][0]);
		y += w * double(CMF[i][1]);
		z += w * double(CMF[i][2]);
	}
	double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
	double g = -0.969266 * x + 1.8760108 * y + 0.041556 * z;
	double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
	const double m = std::max({ r, g, b });
	if (m != 0.0) {
		r *= 255.0 / m;
		g *= 255.0 / m;
		b *= 255.0 / m;
	} else {
		r = g = b = 0.0;
	}
	tempColor = Color(Channel(r), Channel(g), Channel(b), 255);
}
