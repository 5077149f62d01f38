#pragma once

#include <span>
#include <string>
#include <string_view>

struct CPRParsedFile;

// The form of the paths a project records (its location records, its media files'
// folders): a project Cubase saved on Windows records Windows paths ("C:\Songs\Mix\"),
// one saved elsewhere POSIX paths. A project built from a base writes its paths in the
// base's form, whatever the form of the paths it is given.
enum class CPRPathForm { windows, posix };

namespace CPRPathForms {

// The form of the project's paths by the platform its creator record ("PAppVersion")
// names after the application, version and date: "WIN32" and "WIN64" are Windows; any
// other platform, or a record that does not read, POSIX.
CPRPathForm pathFormOf(const CPRParsedFile& parsed);

// A media file's path as the project records it: in a Windows project a drive path with
// every separator "\", a server path as given, and any other path (one of a Mac or of this
// machine, which has no Windows form Cubase reads) with every separator "/"; in a POSIX
// project every separator "/". Nothing but the separators changes.
std::string inPathForm(std::string_view path, CPRPathForm form);

// The project's own folder as its location records give it, ending with the form's
// separator: in a Windows project every separator "\" (a folder of this machine then
// reads as a folder of the current drive), in a POSIX project "/".
std::string folderInPathForm(std::string_view folder, CPRPathForm form);

}  // namespace CPRPathForms
