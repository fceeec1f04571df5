#pragma once
// The application's answers to what the layers below ask of the game (GameContext): the renderer,
// the models through Kx::FindModel, the frame and application clocks, the script timer and the
// background settings with their refresh request, all from Kx's statics. Kx::InstallServices
// installs one for the whole run; a running Game is one too and puts itself in front while it
// lives.

#include "world/GameContext.h"

class KxContext : public GameContext {
public:
	Graphics::Renderer *GetRenderer() const override;
	SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override;
	float GetFrameTime() const override;
	float GetGameTickAlpha() const override; // the game loop's
	double GetRealTime() const override;
	LuaTimer *GetLuaTimer() const override;
	// The player's ship reads its controls, settings and planned manoeuvre from these.
	Input::Manager *GetInput() const override;
	IniConfig *GetConfig() const override;
	const TransferPlanner *GetPlanner() const override;
	PlayerView GetCurrentView() const override;
	int GetActiveWeapon() const override; // the running game's world view's

	float GetAmountOfBackgroundStars() const override;
	float GetStarFieldStarSizeFactor() const override;
	void SetBackgroundStarSettings(float amount, float sizeFactor) override;
	void RequestBackgroundRefresh() override;
	bool TakeBackgroundRefreshRequest() override;
};
