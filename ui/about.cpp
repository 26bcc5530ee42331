#include "ui/about.hpp"

#include <cstdio>

#include "ui/dialogs.hpp"

#ifndef TONECAP_AUTHOR
#error "TONECAP_AUTHOR must be defined by the build"
#endif
#ifndef TONECAP_LICENSE
#error "TONECAP_LICENSE must be defined by the build"
#endif

namespace tonecap {

std::string versionText(double version) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%f", version);
  std::string text(buffer);
  if (!text.empty() && text.find('.') != std::string::npos && text.back() == '0') {
    while (text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  }
  return text;
}

QString aboutTitle(std::string_view appName) {
  return QStringLiteral("About ") + QString::fromUtf8(appName.data(), static_cast<qsizetype>(appName.size()));
}

QString aboutText(std::string_view appName, float version) {
  const std::string text = std::string(appName) + " v" + versionText(version) + "\nAuthor: " TONECAP_AUTHOR
                           "\nLicense: " TONECAP_LICENSE;
  return QString::fromStdString(text);
}

void showAbout(const Dialogs& dialogs, std::string_view appName, float version) {
  dialogs.information(aboutTitle(appName), aboutText(appName, version));
}

}  // namespace tonecap
