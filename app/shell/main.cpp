// The program entry of «Марлит».
#include "shell_main.h"

int main(int argc, char **argv)
{
    return marlithMain(argc, argv);
}
