// GTK's print dialog on a private X server and CUPS server: it lists the CUPS queues and the
// file printer, opens with the previous choice, and its answer becomes a printer choice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_print_dialog.h"
#include "tests/support/cups_test_server.h"

// The font caches that pango and fontconfig keep for the life of the process once GTK has
// drawn (GTK never releases its font map), for LeakSanitizer in checked builds; only these
// libraries, so a leak of ours through GTK calls still fails.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n";
}

namespace {

const std::string kRasterPpd =
    std::string(KELVANE_SOURCE_DIR) + "/tests/platform/cups/data/raster_file_printer.ppd";

// Xvfb on a display number it picks itself, stopped with the test.
class PrivateXServer {
 public:
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(std::string& why) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
      why = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = kelvane_test::SpawnChild(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        "/dev/null", fds[1]);
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      why = "cannot run Xvfb";
      return false;
    }
    // Xvfb writes the display number once it accepts clients; wait at most 15 s for it.
    std::string number;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
      char buffer[16];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) number.append(buffer, static_cast<size_t>(n));
      if (n == 0) break;
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why = "Xvfb did not start";
      return false;
    }
    setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    return true;
  }

 private:
  pid_t pid_ = -1;
};

GtkPrintUnixDialog* OpenPrintDialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkPrintUnixDialog* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_PRINT_UNIX_DIALOG(w->data);
  g_list_free(windows);
  return found;
}

// Answers the dialog as a user would once `ready` holds for it, or cancels after 20 s. Message
// boxes of GTK's own that come up meanwhile are counted and answered "Cancel".
struct Answer {
  std::function<bool(GtkPrintUnixDialog*)> ready;
  std::chrono::steady_clock::time_point deadline;
  bool answered = false;
  std::vector<std::string> questions;
};

// GTK's own message boxes, from a source of their own so that they are answered while the
// print dialog's answer waits for one of them.
gboolean AnswerQuestions(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      gchar* text = nullptr;
      g_object_get(w->data, "text", &text, nullptr);
      answer->questions.push_back(text ? text : "");
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

gboolean Poll(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  const bool late = std::chrono::steady_clock::now() > answer->deadline;
  GtkPrintUnixDialog* dialog = OpenPrintDialog();
  if (!dialog) {
    // The dialog never showed: nothing can end its loop, so end the test instead of hanging.
    if (!answer->answered &&
        std::chrono::steady_clock::now() > answer->deadline + std::chrono::seconds(10)) {
      std::fprintf(stderr, "the print dialog did not show\n");
      std::_Exit(1);
    }
    return G_SOURCE_CONTINUE;
  }
  if (!answer->answered && !late && answer->ready(dialog)) {
    answer->answered = true;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  } else if (late) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
  return G_SOURCE_CONTINUE;
}

// The names of the papers the dialog's paper list offers ("" for a separator or "Manage
// Custom Sizes...").
std::vector<std::string> PaperList(GtkPrintUnixDialog* dialog) {
  std::vector<std::string> names;
  std::function<GtkWidget*(GtkWidget*)> find = [&find](GtkWidget* w) -> GtkWidget* {
    const char* name = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
    if (name && std::string(name) == "paper_size_combo") return w;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* c = children; c && !found; c = c->next) found = find(GTK_WIDGET(c->data));
      g_list_free(children);
    }
    return found;
  };
  GtkWidget* combo = find(GTK_WIDGET(dialog));
  if (!combo) return names;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    GObject* object = nullptr;
    gtk_tree_model_get(model, &iter, 0, &object, -1);
    names.push_back(
        GTK_IS_PAGE_SETUP(object)
            ? gtk_paper_size_get_name(gtk_page_setup_get_paper_size(GTK_PAGE_SETUP(object)))
            : "");
    if (object) g_object_unref(object);
  }
  return names;
}

bool StartGtk(std::string& why);

class GtkPrintDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kelvane_test::StartCupsOrSkip(cups_)) return;
    std::string why;
    ASSERT_TRUE(cups_.AddFileQueue("kvraster", {"-P", kRasterPpd}, why)) << why;
    ASSERT_TRUE(cups_.AddFileQueue("laserjet", {"-m", "drv:///sample.drv/laserjet.ppd"}, why))
        << why;
    ASSERT_TRUE(cups_.Admin({"-d", "laserjet"}, why)) << why;
    if (!StartGtk(why)) return kelvane_test::FailOrSkipWithoutCups(why);
  }

  // The dialog's answer; questions GTK asked meanwhile go to `questions`.
  std::optional<platform::PrinterChoice> RunDialog(
      const std::optional<platform::PrinterChoice>& previous,
      std::function<bool(GtkPrintUnixDialog*)> ready, std::string& error,
      std::vector<std::string>* questions = nullptr) {
    Answer answer{
        std::move(ready), std::chrono::steady_clock::now() + std::chrono::seconds(20), false, {}};
    const guint source = g_timeout_add(50, Poll, &answer);
    const guint questionSource = g_timeout_add(50, AnswerQuestions, &answer);
    auto dialog = platform::MakeGtkPrintDialog();
    auto choice = dialog->Run(previous, error);
    g_source_remove(source);
    g_source_remove(questionSource);
    EXPECT_TRUE(answer.answered) << "the dialog never showed the expected printer";
    if (questions) *questions = answer.questions;
    EXPECT_TRUE(questions || answer.questions.empty()) << answer.questions.front();
    return choice;
  }

  kelvane_test::CupsTestServer cups_;
};

// GTK stays on its first display, so the X server lives as long as the process.
bool StartGtk(std::string& why) {
  static PrivateXServer x;
  static std::string failure;
  static bool started = [] {
    if (!x.Start(failure)) return false;
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!gtk_init_check(nullptr, nullptr)) failure = "GTK cannot open the display of Xvfb";
    return failure.empty();
  }();
  why = failure;
  return started;
}

bool Selected(GtkPrintUnixDialog* dialog, const char* name) {
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  return printer && std::string(gtk_printer_get_name(printer)) == name;
}

TEST_F(GtkPrintDialogTest, OpensWithThePreviousQueueAndReturnsIt) {
  std::string error;
  // First: the dialog's own choice, the default queue.
  // A CUPS queue's papers are its own, not cut to the file printer's.
  auto first = RunDialog(
      std::nullopt,
      [](GtkPrintUnixDialog* d) {
        const auto papers = PaperList(d);
        return Selected(d, "laserjet") &&
               std::find(papers.begin(), papers.end(), "na_legal") != papers.end();
      },
      error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->kind, platform::PrinterChoice::Kind::Cups);
  EXPECT_EQ(first->printer, "laserjet");
  EXPECT_FALSE(first->dialogSettings.empty());

  // Second, opened with another queue chosen before: that queue is selected.
  platform::PrinterChoice previous;
  previous.printer = "kvraster";
  previous.dpi = 600;
  previous.dialogSettings = {{"printer", "kvraster"}, {"cups-Resolution", "600dpi"}};
  auto second = RunDialog(
      previous, [](GtkPrintUnixDialog* d) { return Selected(d, "kvraster"); }, error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->printer, "kvraster");
  // The printer tab's Resolution choice, which the queue's model turns into its resolution.
  EXPECT_NE(std::find(second->cupsOptions.begin(), second->cupsOptions.end(),
                      platform::CupsOption{"Resolution", "600dpi"}),
            second->cupsOptions.end());
  const auto device = platform::OpenPrinterDevice(*second, error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->Geometry().dpi, 600);
}

TEST_F(GtkPrintDialogTest, FilePrinterGivesAFileChoiceAtTheChosenResolution) {
  platform::PrinterChoice previous;
  previous.kind = platform::PrinterChoice::Kind::File;
  previous.printer = "Print to File";
  previous.dpi = 1200;
  previous.paper = platform::Paper::A4;
  const std::string path = cups_.Folder() + "/out/page.png";
  previous.dialogSettings = {{"printer", "Print to File"},
                             {"output-uri", "file://" + path},
                             {"output-file-format", "pdf"}};
  // The file is there already: the window asks about it when it writes the page, GTK not at
  // all.
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("an earlier page", f);
    std::fclose(f);
  }
  std::string error;
  std::vector<std::string> questions;
  // Only the two papers a file page is written on are offered.
  auto choice = RunDialog(
      previous,
      [](GtkPrintUnixDialog* d) {
        GtkPrinter* p = gtk_print_unix_dialog_get_selected_printer(d);
        std::vector<std::string> papers = PaperList(d);
        std::sort(papers.begin(), papers.end());
        return p && gtk_printer_is_virtual(p) &&
               papers == std::vector<std::string>{"iso_a4", "na_letter"};
      },
      error, &questions);
  EXPECT_TRUE(questions.empty()) << questions.front();
  ASSERT_TRUE(choice) << error;
  EXPECT_EQ(choice->paper, platform::Paper::A4);
  EXPECT_EQ(choice->kind, platform::PrinterChoice::Kind::File);
  EXPECT_EQ(choice->path, path);
  EXPECT_EQ(choice->fileType, platform::PageFileType::Png);
  EXPECT_EQ(choice->dpi, 1200);
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[32] = {};
  EXPECT_GT(std::fread(text, 1, sizeof text - 1, f), 0u);
  std::fclose(f);
  EXPECT_STREQ(text, "an earlier page") << "choosing the printer leaves the file as it is";
}

}  // namespace
