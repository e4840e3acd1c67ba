// Urls as VRML names files: relative to the file that names them.
#pragma once

#include <string>

// A url relative to the file that names it (`holder`): the local file it stands for.
std::string resolve_url(const char* url, const std::string& holder);
