// The usage texts of the launchers: general, -optimizeRender, and -render.
#pragma once

#include <string>

std::string generalUsageText();
std::string optimizeUsageText();
// with_strokes: the stroke rendering lines, shown when the core links the stroke renderer.
std::string renderUsageText(bool with_strokes);
