// The program takes its arguments from the system's Unicode command line
// (see ProgramArguments), but the C runtime still makes its own ANSI argv
// at start-up: it must not expand wildcards in it, looking at the disk for
// nothing.
extern "C" {
int _dowildcard = 0;
}
