/*
 * Hands the command line to orvalisMain and exits with its result.
 */
#include "Shell/OrvalisMain.h"

int main(int argc, char *argv[])
{
    return orvalisMain(argc, argv);
}
