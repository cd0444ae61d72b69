// Dialogs with scripted answers, and a window system without a screen, for driving the
// window's handlers in tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/controls/form.h"
#include "platform/cups/print_dialog.h"

namespace kelvane_test {

// Answers print dialogs from a queue and records what each opened with.
class ScriptedPrintDialog final : public platform::PrintDialogUi {
 public:
  std::deque<std::optional<platform::PrinterChoice>> answers;  // nullopt: cancel
  std::vector<std::optional<platform::PrinterChoice>> openedWith;

  std::optional<platform::PrinterChoice> Run(const std::optional<platform::PrinterChoice>& previous,
                                             std::string&) override {
    openedWith.push_back(previous);
    if (answers.empty()) {
      ADD_FAILURE() << "a print dialog nobody expected";
      return std::nullopt;
    }
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Installed for its lifetime. File dialogs take the next answer (nullopt: cancel); message
// boxes the next answer, IDOK when none is queued; a box of its own buttons must have its
// answer (the button's index) queued. Recent files are kept in a list, most recent first.
class ScriptedDialogs final : public platform::DialogHost {
 public:
  ScriptedDialogs() { previous_ = platform::SetDialogHost(this); }
  ~ScriptedDialogs() override { platform::SetDialogHost(previous_); }

  std::deque<std::optional<std::string>> fileAnswers;
  std::deque<int> messageAnswers;
  std::vector<platform::FileDialogRequest> fileRequests;
  std::vector<platform::MessageBoxRequest> messages;
  ScriptedPrintDialog printDialog;

  std::optional<std::string> ChooseFile(const platform::FileDialogRequest& request) override {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) {
      ADD_FAILURE() << "a file dialog nobody expected";
      return std::nullopt;
    }
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  int ShowMessage(const platform::MessageBoxRequest& request) override {
    messages.push_back(request);
    if (messageAnswers.empty() && !request.choices.empty()) {
      ADD_FAILURE() << "a question nobody expected: " << request.text;
      return static_cast<int>(request.choices.size()) - 1;
    }
    if (messageAnswers.empty()) return platform::IDOK;
    const int answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
  }
  platform::PrintDialogUi* PrintDialog() override { return &printDialog; }
  // Records the wait box's text, runs whileWaiting (what another program does meanwhile), then
  // waits as a box would.
  bool ShowWhileWaiting(const std::string& text, const std::string& caption,
                        const std::function<bool()>& done, int timeoutMs) override {
    waits.push_back(text);
    if (whileWaiting) whileWaiting();
    if (cancelWaits) return false;  // the user presses Cancel at once
    return DialogHost::ShowWhileWaiting(text, caption, done, timeoutMs);
  }
  std::vector<std::string> waits;
  bool cancelWaits = false;
  std::function<void()> whileWaiting;
  void AddRecentFile(const std::string& path) override {
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
  }
  std::vector<std::string> RecentFiles(const std::string& extension) override {
    std::vector<std::string> out;
    for (const std::string& r : recent)
      if (r.size() >= extension.size() && r.ends_with(extension)) out.push_back(r);
    return out;
  }
  bool OpenDocument(const std::string& path) override {
    opened.push_back(path);
    return openSucceeds;
  }
  std::vector<std::string> recent;
  std::vector<std::string> opened;
  bool openSucceeds = true;

 private:
  platform::DialogHost* previous_ = nullptr;
};

// Runs no loop: `session` stands for what the user does while the window is shown.
class HeadlessWindows final : public platform::WindowSystem {
 public:
  std::function<void(platform::TForm&)> session;
  std::vector<std::string> exceptions;
  int runs = 0;

  void Run(platform::TForm& form) override {
    ++runs;
    if (session) session(form);
  }
  void ShowException(const std::string& message) override { exceptions.push_back(message); }
};

}  // namespace kelvane_test
