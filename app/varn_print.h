// The main window: two cards of the layout at a time, the printer, the resolution and the
// buttons that save, load, clear and print the layout. The form class is Tmorvex; the file and
// the control names are the form's own, so a short glossary:
//   Card2*        the LEFT card of the pair shown, slot 2p+1 (p = selectedPair);
//   Card1*        the RIGHT card, slot 2p (card 1 of "Dotcodes 1 & 2" is on the right);
//   *File1        the edit for the card's top dot-code file (topFile);
//   *File2        the edit for its bottom dot-code file (bottomFile);
//   *Button1/2    "..." beside File1/File2: choose that file; *Text: the card's text memo;
//   PrintPreview  the panel behind the two cards, NOT the page preview (that is TPreviewForm);
//   printLog      the printer information memo; cbDPI the resolution, cbDotCode the pair.
//
// Every keystroke and file choice goes straight into `layout`, so switching pairs loses
// nothing. The handlers run against the control model of platform/controls; a window system
// shows it (platform/gtk/gtk_window_system.h) or tests drive it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/card_controls.h"
#include "app/layout_document.h"
#include "app/preview_form.h"
#include "app/print_job.h"
#include "app/print_layout.h"
#include "app/printer_context.h"
#include "app/window_texts.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/form.h"
#include "platform/files/file_lock.h"

namespace kelvane {

class TScanCheckForm;  // app/scan_check_form.h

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
  // Added to the form: the menu bar's commands, closing, and files dropped.
  void FormCloseQuery(platform::TObject* Sender, bool& CanClose);
  void FormDropFiles(platform::TObject* Sender, const std::vector<std::string>& Paths);
  void PreviewClick(platform::TObject* Sender);
  void ShortcutsClick(platform::TObject* Sender);
  void HelpClick(platform::TObject* Sender);
  void QuitClick(platform::TObject* Sender);
  // Layout > Check a Scan...: page images read against the layout, in a window of their own.
  void ScanCheckClick(platform::TObject* Sender);

  // Loads the layout at path into the window, as "Load Layout" does once its dialog has
  // chosen the file: the same messages for a refused file, and the load dialog then starts
  // from it. For a layout named when the program starts; a relative path is made whole.
  void OpenLayoutFile(const std::string& path);

  PrintLayout layout;
  PrinterContext printer;
  platform::OPENFILENAMEA stripDialog;
  platform::OPENFILENAMEA layoutDialog;
  char layoutFileName[kLayoutNameSize] = {};
  // How long Save waits for another program that holds the layout file locked.
  double lockWaitSeconds = platform::kLockWaitSeconds;

  // The layout differs from the file it was loaded from or saved to (or, for a new layout,
  // from the empty one).
  bool Modified() const { return document_.Modified(); }
  // The report of the last print, as printLog shows it below the printer's information.
  const std::string& LastPrintReport() const { return lastReport_; }
  // The preview form, created when first shown.
  TPreviewForm* Preview() const { return preview_.get(); }
  // The scan check's window, created when first shown.
  TScanCheckForm* ScanCheckWindow() const { return scanCheck_.get(); }
  // Recomposes the preview now (the window does it a moment after each change).
  void RefreshPreview();

 private:
  CardSlot& Card1Slot() { return layout.cards[2 * layout.selectedPair]; }
  CardSlot& Card2Slot() { return layout.cards[2 * layout.selectedPair + 1]; }
  CardControls Card1Column() { return {Card1Label, Card1Print, Card1File1, Card1Text, Card1File2}; }
  CardControls Card2Column() { return {Card2Label, Card2Print, Card2File1, Card2Text, Card2File2}; }
  void ChooseStrip(char (&field)[kFieldSize], platform::TEdit& edit);
  // Writes the card controls of the selected pair from the layout.
  void ShowCards(bool withLabels);
  // The same, as the layout holds them after a load or a save.
  void ShowLoadedCards();
  void Store(char (&field)[kFieldSize], const std::string& text);
  void SetModified(bool modified);
  void UpdateTitle();
  // printLog: the printer's information, a resolution warning and the last print's report.
  void UpdatePrintLog();
  void UpdateResolutionWarning();
  // Asks to save unsaved changes before they would be lost; false when the user cancels.
  bool ChangesMayGo(const char* action);
  bool SaveTo(const std::string& path);
  void BuildMenu();
  void RefreshRecentMenu();
  void LayoutChanged();
  // Makes sure the page prints dot for dot, asking whose resolution to print at when it would
  // not (print_resolution.h); false when printing should not go on.
  bool MatchResolution();
  bool MayOverwritePageFile();
  void ReportPrint(const PrintReport& report);
  void WriteSettings();

  LayoutDocument document_;
  bool printerHeld_ = false;     // a printer was chosen or taken at start: printLog shows it
  std::string heldPrinterText_;  // printLog's text for the printer held last
  std::string serverNote_;       // the print server that did not answer at start
  std::string lastReport_;
  std::unique_ptr<TPreviewForm> preview_;
  std::unique_ptr<TScanCheckForm> scanCheck_;
};

// The window, as the application's main form.
extern Tmorvex* morvex;

}  // namespace kelvane
