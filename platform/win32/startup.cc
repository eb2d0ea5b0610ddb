// The C runtime hands the pattern over as typed: the program does its own
// matching, so the runtime must not expand wildcards in the command line.
extern "C" {
int _dowildcard = 0;
}
