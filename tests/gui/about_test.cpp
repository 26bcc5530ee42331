// The About box and its version text.
#include "gui_fixture.hpp"
#include "ui/about.hpp"

namespace tonecap::test {
namespace {

TEST(VersionText, KeepsOneDigitAfterTheDot) {
  const struct {
    double version;
    const char* text;
  } cases[] = {
      {1.0, "1.0"}, {2, "2.0"}, {1.125, "1.125"}, {10.0, "10.0"}, {1.333333, "1.333333"},
      {2.5, "2.5"}, {1.25, "1.25"}, {100.5, "100.5"}, {0.0, "0.0"}, {1.2345678, "1.234568"},
  };
  for (const auto& c : cases) EXPECT_EQ(versionText(c.version), c.text) << c.version;
  // The version is a float: the text is that of its double value.
  EXPECT_EQ(versionText(1.333333f), "1.333333");
  EXPECT_EQ(versionText(1.1f), "1.1");
}

using AboutBox = GuiTest;

TEST_F(AboutBox, ShowsNameVersionAuthorAndLicence) {
  const Message expected{"About Tonecap", "Tonecap v1.0\nAuthor: " TONECAP_AUTHOR "\nLicense: " TONECAP_LICENSE};
  win.aboutItem->trigger();
  win.aboutItem->trigger();
  EXPECT_EQ(informations, (std::vector<Message>{expected, expected}));

  app.version = 2;
  win.aboutItem->trigger();
  EXPECT_TRUE(informations.back().text.startsWith("Tonecap v2.0\n"));
  app.version = 1.125f;
  EXPECT_EQ(aboutText(app.name, app.version).split('\n').first(), "Tonecap v1.125");
}

}  // namespace
}  // namespace tonecap::test
