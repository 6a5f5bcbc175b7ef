// The scene commands of the command language (camera, sphere, plane, box, mesh, lights, material, layers,
// renderGlobals, setAttr, getAttr, setKey, select, delete, ls), over the words of one statement.
#pragma once

#include <string>
#include <vector>

#include "scene_model.h"

namespace kscene {

// What a scene command gives back: an error text, or a text or a list of texts as its result.
struct command_result {
  bool ok = true;
  std::string error;
  bool is_list = false;
  std::string text;
  std::vector<std::string> list;
  std::vector<std::string> warnings;  // said to the user whatever the result
};

// The names of every scene command, for registration with the command engine.
std::vector<std::string> command_names();
// One line on how to use the command.
std::string command_usage(const std::string &command);
// Runs one scene command on the model; the words are its arguments as written (strings unquoted).
command_result run_command(scene_model &scene, const std::string &command,
                           const std::vector<std::string> &words);

// Output format keywords and their codes, as the render flags know them; numbers stand for themselves.
int format_code(const std::string &keyword);  // -1 when unknown
// Pixel filter keywords and their codes; numbers stand for themselves.
int filter_code(const std::string &keyword);  // -1 when unknown
// The same two tables for words only (the render flags take no numbers there), any letter case.
int format_word_code(const std::string &word);  // -1 when unknown
int filter_word_code(const std::string &word);  // -1 when unknown

}  // namespace kscene
