// Lines of a screen or log transcript, for the tests that compare them.
#ifndef TESTS_SIM_SIM_TEXT_LINES_H_
#define TESTS_SIM_SIM_TEXT_LINES_H_

#include <string>
#include <vector>

/// `text` split at each '\n' (dropped); a last line without one is kept.
std::vector<std::string> SplitLines(const std::string &text);

/// The lines that contain `part`, in order.
std::vector<std::string> LinesContaining(const std::vector<std::string> &lines, const std::string &part);

#endif
