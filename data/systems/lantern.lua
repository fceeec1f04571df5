-- Lantern: a yellow dwarf with one settled world and a ringed giant.

local lantern = CustomSystemBody:new('Lantern', 'STAR_G')
	:radius(f(98, 100))
	:mass(f(102, 100))
	:temp(5650)

local wick = CustomSystemBody:new('Wick', 'PLANET_TERRESTRIAL')
	:seed(41)
	:radius(f(104, 100))
	:mass(f(110, 100))
	:temp(286)
	:semi_major_axis(f(95, 100))
	:eccentricity(f(2, 100))
	:rotation_period(f(11, 10))
	:axial_tilt(fixed.deg2rad(f(18, 1)))
	:metallicity(f(6, 10))
	:volcanicity(f(2, 10))
	:atmos_density(f(1, 1))
	:atmos_oxidizing(f(9, 10))
	:ocean_cover(f(55, 100))
	:ice_cover(f(1, 10))
	:life(f(8, 10))

local landing = CustomSystemBody:new('Wick Landing', 'STARPORT_SURFACE')
	:latitude(math.deg2rad(12))
	:longitude(math.deg2rad(-40))

local beacon = CustomSystemBody:new('Beacon High', 'STARPORT_ORBITAL')
	:semi_major_axis(f(1, 10000))
	:rotation_period(f(1, 24))

local glass = CustomSystemBody:new('Glass', 'PLANET_GAS_GIANT')
	:seed(77)
	:radius(f(9, 1))
	:mass(f(300, 1))
	:temp(130)
	:semi_major_axis(f(52, 10))
	:eccentricity(f(4, 100))
	:rotation_period(f(4, 10))
	:rings(f(5, 4), 2, { 1, 0, 0 })

local ember = CustomSystemBody:new('Ember', 'PLANET_TERRESTRIAL')
	:radius(f(3, 10))
	:mass(f(2, 100))
	:temp(150)
	:semi_major_axis(f(3, 1000))
	:orbital_phase_at_start(0)

local system = CustomSystem:new('Lantern', { 'STAR_G' })
	:govtype('CORPORATE')
	:short_desc('A lamp on the long road.')
	:long_desc([[Settlers keep a light burning on Wick for the ships that pass.]])
	:seed(4217)
	:explored(true)
	:other_names({ 'Old Lamp' })

system:bodies(lantern, {
	wick, { landing, beacon },
	glass, { ember },
})

system:add_to_sector(-11, 9, 1, v(0.3125, 0.625, 0.5))
