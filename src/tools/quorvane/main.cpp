// quorvane: the model compiler. See Quorvane.h for the modes and the exit status.

#include "tools/quorvane/Quorvane.h"

int main(int argc, char **argv)
{
	return Quorvane::Main(argc, argv);
}
