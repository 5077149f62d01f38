/*
 * Runs the command on the arguments behind the program name, reporting to standard error.
 */
#include "VantrelTemplatePackTool/TemplatePackCommand.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return TemplatePackCommand::run(arguments, std::cerr);
}
