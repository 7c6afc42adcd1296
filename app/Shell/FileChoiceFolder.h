#pragma once

#include <QString>

// Where the application's file choices open. A dialog given no folder opens in the working
// folder of the process, which is wherever the program happened to be started.
class FileChoiceFolder
{
public:
    // The user's pictures folder when it exists, else the home folder.
    static QString pictures();
    // The user's documents folder when it exists, else the home folder.
    static QString documents();
};
