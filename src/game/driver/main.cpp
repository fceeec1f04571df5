// The game program: starts the game on the command line's settings (see game/KxDriver.h).

#include "game/KxDriver.h"

#include <string>
#include <vector>

int main(int argc, char **argv)
{
	return KxDriver::Start(argc > 0 ? argv[0] : "kestrix", std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
