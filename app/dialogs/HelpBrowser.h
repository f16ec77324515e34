#pragma once
// The program's help: one HTML page per topic number, share folder + "help/<topic>.html", shown
// in a help window of its own (one for the whole program, raised for each request).
#include <string>

namespace qv {

// The page of a topic ("" when it is not there).
std::string HelpPagePath(int topic);
// Shows the topic; a missing page says "Help topic N is not available".
void ShowHelp(int topic);

} // namespace qv
