// The window driven by the keyboard, through the real Dear ImGui painter in a headless Dear ImGui
// context with keyboard navigation on, as the window sets it: Tab and the arrow keys move the
// focus, which is marked; Space and Enter press the focused button; Ctrl+1 to Ctrl+4 choose the
// page wherever the focus is.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/zarured_app.hpp"
#include "support/app_fixture.hpp"
#include "support/image_list.hpp"
#include "support/headless_imgui.hpp"

namespace zarured::pages {
namespace {

using test::Headless;

class Keyboard : public ::testing::Test {
 protected:
  Keyboard() {
    imgui.navigate_with_keyboard();
    imgui.frame(f);
  }

  // Presses `key`; whether the focus's mark is drawn after it.
  bool press(int key, test::KeyMods mods = {}) {
    imgui.press(f, key, mods);
    return Headless::focus_marked();
  }
  // What was pressed since the last call: buttons and links by their captions, shortcuts as
  // "Ctrl+2". What a press does (the page, its job) the page tests show through the recording painter.
  std::vector<std::string> pressed() { return std::exchange(imgui.pressed, {}); }

  Headless imgui;
  test::AppFixture f;
};

TEST_F(Keyboard, TabAndShiftTabGoThroughTheButtonsMarkedAndSpaceOrEnterPressesTheFocusedOne) {
  EXPECT_FALSE(Headless::focus_marked());
  // Nothing focused yet: Tab goes to the first button, "Store", then "Installed".
  EXPECT_TRUE(press(ImGuiKey_Tab));
  EXPECT_TRUE(press(ImGuiKey_Tab));
  EXPECT_EQ(f.app->page, app::Page::Store);
  press(ImGuiKey_Space);
  EXPECT_EQ(f.app->page, app::Page::Installed);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Installed"});
  // On to "Instances"; Enter presses it too.
  EXPECT_TRUE(press(ImGuiKey_Tab));
  press(ImGuiKey_Enter);
  EXPECT_EQ(f.app->page, app::Page::Instances);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Instances"});
  // Back to "Installed".
  EXPECT_TRUE(press(ImGuiKey_Tab, {.shift = true}));
  press(ImGuiKey_Enter);
  EXPECT_EQ(f.app->page, app::Page::Installed);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Installed"});
  // Shift+Tab from the first widget goes round to the last: on the Store page, "Do Request".
  f.app->page = app::Page::Store;
  imgui.frame(f);
  press(ImGuiKey_Tab, {.shift = true});  // "Store"
  press(ImGuiKey_Tab, {.shift = true});
  EXPECT_EQ(pressed(), std::vector<std::string>{});
  press(ImGuiKey_Space);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Do Request"});
  EXPECT_EQ(f.app->page, app::Page::Store);
}

TEST_F(Keyboard, TheArrowKeysMoveTheFocusToTheNextButton) {
  press(ImGuiKey_Tab);  // "Store"
  EXPECT_TRUE(press(ImGuiKey_DownArrow));
  EXPECT_TRUE(press(ImGuiKey_DownArrow));
  press(ImGuiKey_Space);
  EXPECT_EQ(f.app->page, app::Page::Instances);
  EXPECT_TRUE(press(ImGuiKey_UpArrow));
  press(ImGuiKey_Space);
  EXPECT_EQ(f.app->page, app::Page::Installed);
}

TEST_F(Keyboard, TabEditsTheFieldAndEnterThereEndsTheEditAndNothingMore) {
  f.app->page = app::Page::Network;
  imgui.frame(f);
  // Store, Installed, Instances, Network, Volumes, then the field: its text is selected for typing over.
  for (int i = 0; i < 6; ++i) {
    press(ImGuiKey_Tab);
  }
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  imgui.type(f, "https://typed.example/x");
  EXPECT_EQ(f.app->server_url, "https://typed.example/x");
  press(ImGuiKey_Enter);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  EXPECT_EQ(f.app->page, app::Page::Network);
  EXPECT_EQ(pressed(), std::vector<std::string>{});  // not "Submit"
  EXPECT_EQ(f.app->server_url, "https://typed.example/x");
  // Tab from the field goes on to "Submit"; Enter there submits.
  press(ImGuiKey_Tab);
  press(ImGuiKey_Enter);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Submit"});
}

// The Store page's field comes after the navigation; Enter there pulls what it holds (the Network
// page's field keeps its own rule, above).
TEST_F(Keyboard, TabEditsTheReferenceAndEnterThereStartsThePull) {
  // Store, Installed, Instances, Network, Volumes, then the field.
  for (int i = 0; i < 6; ++i) {
    press(ImGuiKey_Tab);
  }
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  imgui.type(f, "127.0.0.1:25000/team/sample:v2");
  EXPECT_EQ(f.store().image_reference, "127.0.0.1:25000/team/sample:v2");
  EXPECT_EQ(f.app->pulls_started, 0U);
  press(ImGuiKey_Enter);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  EXPECT_EQ(f.app->pulls_started, 1U);
  EXPECT_EQ(pressed(), std::vector<std::string>{});  // not "Do Request": the field did it
  EXPECT_EQ(f.app->page, app::Page::Store);
  // Tab from the field goes on to "Do Request", which pulls too.
  press(ImGuiKey_Tab);
  press(ImGuiKey_Enter);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Do Request"});
  EXPECT_EQ(f.app->pulls_started, 2U);
}

TEST_F(Keyboard, CtrlAndADigitChooseThePageAlsoWhileTheFieldIsEditedAndTypeNothing) {
  f.app->page = app::Page::Network;
  imgui.frame(f);
  for (int i = 0; i < 6; ++i) {
    press(ImGuiKey_Tab);
  }
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  const std::string before = f.app->server_url;
  // GLFW hands over no character typed with Ctrl: the key alone comes.
  press('2', {.ctrl = true});
  EXPECT_EQ(f.app->page, app::Page::Installed);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Ctrl+2"});
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  EXPECT_EQ(f.app->server_url, before);
  press('3', {.ctrl = true});
  EXPECT_EQ(f.app->page, app::Page::Instances);
  press('4', {.ctrl = true});
  EXPECT_EQ(f.app->page, app::Page::Network);
  EXPECT_EQ(f.app->server_url, before);
  press('5', {.ctrl = true});
  EXPECT_EQ(f.app->page, app::Page::Volumes);
  press('1', {.ctrl = true});
  EXPECT_EQ(f.app->page, app::Page::Store);
  // Without Ctrl, or with Shift too, a digit chooses nothing.
  press('2');
  press('2', {.ctrl = true, .shift = true});
  EXPECT_EQ(f.app->page, app::Page::Store);
}

TEST_F(Keyboard, TheLinkAndCopyAreReachedAndPressedToo) {
  f.app->page = app::Page::Network;
  f.apply(app::OauthMeta{{"https://idp.example/reduviz", "https://idp.example/authorize", "t"}});
  imgui.frame(f);
  // Store, Installed, Instances, Network, Volumes, the field, Submit, the link, Copy.
  for (int i = 0; i < 9; ++i) {
    press(ImGuiKey_Tab);
  }
  EXPECT_TRUE(Headless::focus_marked());
  press(ImGuiKey_Enter);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()),
            "https://idp.example/authorize?client_id=localhost:9001&zere&state=etvpt-iiehf&scope=tunnel&"
            "redirect_uri=localhost:9001/callback");
}

TEST_F(Keyboard, TheKeysMoveThroughALongListAndItScrollsWithTheFocus) {
  f.app->page = app::Page::Installed;
  for (int i = 0; i < 10'000; ++i) {
    test::add(f.app->images, test::Image{"sha256:" + std::to_string(i), {"image-" + std::to_string(i) + ":latest"}});
  }
  imgui.frame(f);
  imgui.click(f, 600.0F, 300.0F);
  const auto end = imgui.press(f, ImGuiKey_End);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back(), 9'999U);
  EXPECT_TRUE(Headless::focus_marked());
  const auto home = imgui.press(f, ImGuiKey_Home);
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(home.front(), 0U);
  const auto page_down = imgui.press(f, ImGuiKey_PageDown);
  ASSERT_FALSE(page_down.empty());
  // The focus goes to the last row in view: the list has not moved yet.
  EXPECT_EQ(page_down.front(), 0U);
  const auto next_page = imgui.press(f, ImGuiKey_PageDown);
  ASSERT_FALSE(next_page.empty());
  EXPECT_GE(next_page.front(), 10U);
  // Space presses the focused row's "Run".
  pressed();
  imgui.press(f, ImGuiKey_Space);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Run"});
}

// Tab goes on from the navigation to "Show stopped", each row's "Stop" and its text, then through
// the selected container's pane; Space and Enter work each of them.
TEST_F(Keyboard, TabReachesShowStoppedTheRowsAndThePaneAndSpaceOrEnterWorkThem) {
  f.app->page = app::Page::Instances;
  wire::ContainerSummary web;
  web.Id = "c1";
  web.Names = std::vector<std::string>{"/web"};
  web.Image = "web:latest";
  web.State = "running";
  web.Ports = std::vector<wire::Port>{{"0.0.0.0", 80, 8080, "tcp"}};
  f.apply(app::ContainerList{{web}});
  imgui.frame(f);
  // The navigation's five buttons, then "Show stopped".
  for (int i = 0; i < 6; ++i) {
    press(ImGuiKey_Tab);
  }
  EXPECT_TRUE(Headless::focus_marked());
  press(ImGuiKey_Space);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Show stopped"});
  EXPECT_TRUE(f.instances().show_stopped);
  press(ImGuiKey_Enter);
  EXPECT_FALSE(f.instances().show_stopped);
  pressed();
  // The row's "Stop", then its text: Enter selects it.
  press(ImGuiKey_Tab);
  press(ImGuiKey_Tab);
  press(ImGuiKey_Enter);
  EXPECT_EQ(pressed(), std::vector<std::string>{"web"});
  ASSERT_TRUE(f.instances().selected);
  // The pane: "Stop", "Restart", "Remove", "Terminal", the port's link and its "Copy".
  for (int i = 0; i < 6; ++i) {
    press(ImGuiKey_Tab);
  }
  press(ImGuiKey_Space);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Copy"});
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), "http://localhost:8080/");
  EXPECT_EQ(f.jobs.poll(), 0U);
}

TEST_F(Keyboard, TheStatusLineComesAfterTheNavigationAndEnterDismissesIt) {
  f.app->status = "Pull failed: unexpected EOF";
  imgui.frame(f);
  // The navigation's five buttons, then the status line.
  for (int i = 0; i < 6; ++i) {
    press(ImGuiKey_Tab);
  }
  press(ImGuiKey_Enter);
  EXPECT_EQ(pressed(), std::vector<std::string>{"status line"});
  EXPECT_FALSE(f.app->status);
}

// Every field, choice and check box of the "Run..." form is reached with Tab and worked with the keys.
TEST_F(Keyboard, TheFormsFieldsChoicesAndCheckBoxesAreReachedAndWorked) {
  f.app->page = app::Page::Installed;
  f.app->images = test::image_list({{"sha256:1", {"web:latest"}}});
  f.installed().run_form = app::open_run_form("web:latest", 1);
  f.installed().run_form->ports = {{"80", "80/tcp"}};
  imgui.frame(f);
  // Store, Installed, Instances, Network, Volumes, "Remove unused", "Run", "Run...", "Remove", then
  // the form's actions above its fields: "Create and start" and "Cancel".
  for (int i = 0; i < 11; ++i) {
    press(ImGuiKey_Tab);
  }
  pressed();
  press(ImGuiKey_Enter);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Cancel"});
  EXPECT_FALSE(f.installed().run_form);
  f.installed().run_form = app::open_run_form("web:latest", 2);
  f.installed().run_form->ports = {{"80", "80/tcp"}};
  imgui.frame(f);
  // The focus stays on "Cancel", drawn again where it was: the next Tab is the name field.
  press(ImGuiKey_Tab);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  imgui.type(f, "web-1");
  EXPECT_EQ(f.installed().run_form->name, "web-1");
  // The port's two fields, its "Remove", "Add port", then "Publish all exposed ports".
  for (int i = 0; i < 5; ++i) {
    press(ImGuiKey_Tab);
  }
  press(ImGuiKey_Space);
  EXPECT_TRUE(f.installed().run_form->publish_all);
  // "Add variable", "Add volume", then the restart policies: "no", "on-failure", "always".
  for (int i = 0; i < 5; ++i) {
    press(ImGuiKey_Tab);
  }
  press(ImGuiKey_Space);
  EXPECT_EQ(f.installed().run_form->restart, app::RestartPolicy::Always);
  press(ImGuiKey_Tab);
  press(ImGuiKey_Enter);
  EXPECT_EQ(f.installed().run_form->restart, app::RestartPolicy::UnlessStopped);
  // "Remove when it exits", the form's last.
  press(ImGuiKey_Tab);
  press(ImGuiKey_Space);
  EXPECT_TRUE(f.installed().run_form->auto_remove);
}

// What a mouse click presses has the keyboard's focus: Tab goes on from it. After "Run...", the
// row's "Remove" and the form's two actions, the form's name field is next, and the port's host field after it, each edited at once.
TEST_F(Keyboard, TabGoesOnFromWhatTheMouseClicked) {
  f.app->page = app::Page::Installed;
  f.app->images = test::image_list({{"sha256:1", {"web:latest"}}});
  imgui.frame(f);
  // Wherever "Run..." of the only row is: clicks along the rows below the heading until it opens
  // the form (a "Run" on the way only queues a job, which never runs here).
  for (float y = 20.0F; y < 100.0F && !f.installed().run_form; y += 4.0F) {
    for (float x = 210.0F; x < 640.0F && !f.installed().run_form; x += 6.0F) {
      imgui.click(f, x, y);
    }
  }
  ASSERT_TRUE(f.installed().run_form);
  ASSERT_FALSE(imgui.pressed.empty());
  EXPECT_EQ(imgui.pressed.back(), "Run...");
  f.apply(app::ExposedPorts{f.installed().run_form->serial, {"80/tcp"}});
  imgui.frame(f);
  for (int i = 0; i < 3; ++i) {
    press(ImGuiKey_Tab);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  }
  press(ImGuiKey_Tab);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  imgui.type(f, "web-1");
  press(ImGuiKey_Tab);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  imgui.type(f, "18080");
  imgui.frame(f);
  EXPECT_EQ(f.installed().run_form->name, "web-1");
  EXPECT_EQ(f.installed().run_form->ports.at(0).host, "18080");
}

}  // namespace
}  // namespace zarured::pages
