// The main window: two cards of the layout at a time, the printer, the resolution and the
// buttons that save, load, clear and print the layout.
//
// Every keystroke and file choice goes straight into `layout`, so switching pairs loses
// nothing. The handlers run against the control model of platform/controls; a window system
// shows it (platform/gtk_window_system.h) or tests drive it.
#pragma once

#include <string>

#include "app/print_layout.h"
#include "app/printer_context.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/form.h"

namespace kelvane {

// The About box: "Kelvane V1.3", a blank line, then what the program does and its version.
extern const char kAboutText[];
extern const char kClearLayoutQuestion[];  // "Are you sure you want to clear the layout"
extern const char kWindowCaption[];        // "Kelvane", also every message box's caption
// A name from a file dialog that does not fit its buffer: refused, never cut to another name.
extern const char kLayoutNameTooLongMessage[];
extern const char kStripNameTooLongMessage[];

inline constexpr int kLayoutNameSize = 260;  // the layout dialog's file name buffer

class Tmorvex : public platform::TForm {
 public:
  Tmorvex();
  ~Tmorvex() override;

  // Controls, in the order they are stacked (later ones above).
  platform::TPanel PrintPreview;
  platform::TLabel Card2Label;
  platform::TLabel Card1Label;
  platform::TCheckBox Card2Print;
  platform::TCheckBox Card1Print;
  platform::TEdit Card2File1;
  platform::TButton Card2Button1;
  platform::TMemo Card2Text;
  platform::TEdit Card2File2;
  platform::TButton Card2Button2;
  platform::TEdit Card1File1;
  platform::TButton Card1Button1;
  platform::TMemo Card1Text;
  platform::TEdit Card1File2;
  platform::TButton Card1Button2;
  platform::TMemo printLog;
  platform::TButton PrintSetup;
  platform::TButton ClearLayout;
  platform::TButton LoadLayout;
  platform::TButton SaveLayout;
  platform::TComboBox cbDPI;
  platform::TComboBox cbDotCode;
  platform::TButton About;
  platform::TButton Print;

  // Event handlers.
  void FormCreate(platform::TObject* Sender);
  void FormDestroy(platform::TObject* Sender);
  void cbDotCodeChange(platform::TObject* Sender);
  void cbDPIChange(platform::TObject* Sender);
  void Card1File1Change(platform::TObject* Sender);
  void Card1File2Change(platform::TObject* Sender);
  void Card1TextChange(platform::TObject* Sender);
  void Card2File1Change(platform::TObject* Sender);
  void Card2File2Change(platform::TObject* Sender);
  void Card2TextChange(platform::TObject* Sender);
  void Card1Button1Click(platform::TObject* Sender);
  void Card1Button2Click(platform::TObject* Sender);
  void Card2Button1Click(platform::TObject* Sender);
  void Card2Button2Click(platform::TObject* Sender);
  void Card1PrintClick(platform::TObject* Sender);
  void Card2PrintClick(platform::TObject* Sender);
  void AboutClick(platform::TObject* Sender);
  void ClearLayoutClick(platform::TObject* Sender);
  void SaveLayoutClick(platform::TObject* Sender);
  void LoadLayoutClick(platform::TObject* Sender);
  void PrintSetupClick(platform::TObject* Sender);
  void PrintClick(platform::TObject* Sender);

  // Loads the layout at path into the window, as "Load Layout" does once its dialog has
  // chosen the file: the same messages for a refused file, and the load dialog then starts
  // from it. For a layout named when the program starts.
  void OpenLayoutFile(const std::string& path);

  PrintLayout layout;
  PrinterContext printer;
  platform::OPENFILENAMEA stripDialog;
  platform::OPENFILENAMEA layoutDialog;
  char layoutFileName[kLayoutNameSize] = {};

 private:
  CardSlot& Card1Slot() { return layout.cards[2 * layout.selectedPair]; }
  CardSlot& Card2Slot() { return layout.cards[2 * layout.selectedPair + 1]; }
  void ChooseStripFile(char (&field)[kFieldSize], platform::TEdit& edit);
  // Writes the card controls of the selected pair from the layout.
  void ShowCards(bool withLabels);
};

// The window, as the application's main form.
extern Tmorvex* morvex;

}  // namespace kelvane
