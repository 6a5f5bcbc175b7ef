// Where relative names are found: the project folder ("-proj", KOVA_PROJECT), the working directory and
// the folders a caller adds (the scene's own folder for its textures).
#pragma once

#include <string>
#include <vector>

// The project folder without a trailing "/", or empty when no project is set.
std::string projectDirectory();
// A name to read: an absolute name as it is; a relative one from the working directory when it is there,
// else from the project folder, else from the first of dirs that has it. When none has it, the name as
// it is (the working directory's).
std::string resolveProjectFile(const std::string &name, const std::vector<std::string> &dirs = {});
// A name to write: an absolute name as it is; a relative one inside the project folder when a project is
// set. An empty name stands for the project folder itself (or stays empty without a project).
std::string resolveProjectOutput(const std::string &name);
// Where the relative names a scene file holds (its textures) are looked up after the working directory:
// the project folder, then the scene file's own folder.
std::vector<std::string> relativeNameDirs(const std::string &sceneFile);
