#pragma once
// The About box: name, version, author and licence.
#include <QString>
#include <string>
#include <string_view>

namespace tonecap {

struct Dialogs;

// The version as "%f" prints it, with trailing zeros removed down to one
// digit after the dot: 1.0 -> "1.0", 1.125 -> "1.125", 10 -> "10.0".
std::string versionText(double version);

QString aboutTitle(std::string_view appName);
// "<name> v<version>\nAuthor: <author>\nLicense: <licence>"
QString aboutText(std::string_view appName, float version);

// Shows the box through `dialogs.information`; returns when it is closed.
void showAbout(const Dialogs& dialogs, std::string_view appName, float version);

}  // namespace tonecap
