// Opening a scene file so that a scene that fails halfway never becomes the current one.
#pragma once

#include <string>

class TcommandEngine;

// Opens the scene file (a relative name not in the working directory is found in the project folder) and makes it the current
// scene, named by the file and unchanged. When the file is missing or a line of it fails, the scene that
// was current stays current exactly as it was (a new untitled one when there was none), and error says
// why, naming the line that failed.
bool openSceneFile(TcommandEngine &engine, const std::string &name, std::string &error);
