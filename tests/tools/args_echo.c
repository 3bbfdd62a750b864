/* args_echo.c -- prints each argument it was given, one a line in [ ], as
 * the C runtime split its command line: a stand-in for the interpreter
 * that shows what the Windows geo-convert passes it. Exits 0, writing
 * nothing else. */
#include <stdio.h>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) printf("[%s]\n", argv[i]);
    return 0;
}
