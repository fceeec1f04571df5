#pragma once
// What the player tests share: the ship fixture with an input manager and a configuration in the
// game context, the player's loaders, a player in the world, and synthetic key presses that go
// through the input manager as the game's loop feeds it.

#include "ShipTestSupport.h"

#include "core/IniConfig.h"
#include "core/KeplerOrbit.h"
#include "galaxy/SystemBody.h"
#include "input/InputManager.h"
#include "ship/Player.h"
#include "ship/PlayerShipController.h"
#include "support/InputTestTools.h"
#include "world/Frame.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace PlayerTest {

	// Records the comms log and the hyperspace wish.
	class Context : public WorldTest::ModelContext {
	public:
		void AddCommsLogLine(const std::string &text) override { comms.push_back(text); }
		std::vector<std::string> comms;
	};

	class PlayerFixture : public ShipTest::ShipFixture {
	protected:
		void SetUp() override
		{
			ShipTest::ShipFixture::SetUp();
			config.SetFloat("", "FOVVertical", 60.0f);
			config.SetFloat("", "DefaultLowThrustPower", 0.25f);
			input = std::make_unique<Input::Manager>(config, nullptr);
			context.input = input.get();
			context.config = &config;
			Player::RegisterLoader();
		}
		void TearDown() override
		{
			// The game owns its player, and the world leaves it alone: unpublished, the world
			// deletes it with the rest.
			context.player = nullptr;
			space.reset();
			input.reset();
			context.input = nullptr;
			context.config = nullptr;
			Body::UnregisterLoader(PhysicsObjectType::PLAYER);
			ShipController::playerFactory.Clear();
			PlayerShipController::cameraSource.Clear();
			PlayerShipController::fireMissile.Clear();
			ShipTest::ShipFixture::TearDown();
		}
		// The player's ship in the root frame at the position, published as the player.
		Player *AddPlayer(const vector3d &pos = vector3d(0.0))
		{
			if (!space)
				MakeSpace();
			auto *p = new Player("kestrel");
			p->SetFrame(space->GetRootFrame());
			p->SetPosition(pos);
			space->AddBody(p);
			context.player = p;
			// The controller's frame goes live at the next input frame.
			Frame();
			return p;
		}
		// The player on a circular orbit of kOrbitRadius in the frame of an earth-mass planet
		// (kept in `planet`).
		Player *AddPlayerOnOrbit()
		{
			planet.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 1), nullptr));
			planet->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
			planet->mass = fixed(1, 1);
			MakeSpace();
			const FrameId frame = ::Frame::CreateFrame(space->GetRootFrame(), "planet", ::Frame::FLAG_DEFAULT, 1e9);
			::Frame::GetFrame(frame)->SetBodies(planet.Get(), nullptr);
			Player *p = AddPlayer();
			p->SetFrame(frame);
			p->SetPosition(vector3d(kOrbitRadius, 0.0, 0.0));
			p->SetVelocity(vector3d(0.0, std::sqrt(KeplerOrbit::G * planet->GetMass() / kOrbitRadius), 0.0));
			return p;
		}
		static constexpr double kOrbitRadius = 7.0e6;
		RefCountedPtr<SystemBody> planet;
		// One frame of the game's input loop with the events.
		void Frame(const std::vector<SDL_Event> &events = {})
		{
			input->NewFrame();
			for (const SDL_Event &e : events)
				input->HandleSDLEvent(e);
			input->DispatchEvents();
		}
		void Press(SDL_Keycode key) { Frame({ InputTest::KeyEvent(key, true) }); }
		void Release(SDL_Keycode key) { Frame({ InputTest::KeyEvent(key, false) }); }
		void Tap(SDL_Keycode key)
		{
			Press(key);
			Release(key);
		}

		IniConfig config;
		std::unique_ptr<Input::Manager> input;
	};

} // namespace PlayerTest
