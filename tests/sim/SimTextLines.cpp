// Lines of a screen or log transcript.
#include "sim/SimTextLines.h"

// Cuts a transcript into lines and filters them by substring, returning copies. Empty lines in
// between are kept: "a\n\nb" gives three lines, while "a\n" gives one.
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

// An empty part matches every line.
std::vector<std::string> LinesContaining(const std::vector<std::string> &lines, const std::string &part) {
  std::vector<std::string> found;
  for (const std::string &line : lines) {
    if (line.find(part) != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}
