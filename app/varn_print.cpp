#include "app/varn_print.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "app/card_controls.h"
#include "app/help_readme.h"
#include "app/path_names.h"
#include "app/print_report_text.h"
#include "app/print_resolution.h"
#include "app/printer_setup.h"
#include "app/scan_check.h"
#include "app/scan_check_form.h"
#include "app/window_icon.h"
#include "app/window_settings.h"
#include "platform/print/device_context.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane {

using platform::ComboStyle;
using platform::TObject;

Tmorvex* morvex = nullptr;

namespace {

const platform::TFont kFormFont{"MS Sans Serif", 11};
const platform::TFont kLogFont{"Courier", 13};

// The resolution selector's entries: 300, 600 and 1200 DPI.
int DpiItem(int dpi) {
  return dpi == 600 ? 1 : dpi == 1200 ? 2 : 0;
}
int DpiOfItem(int item) {
  return item == 0 ? 300 : item == 1 ? 600 : 1200;
}

void Tell(const std::string& text, unsigned flags) {
  platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption, flags);
}

void Warn(const std::string& text) {
  Tell(text, platform::MB_OK | platform::MB_ICONWARNING);
}

void Refuse(const std::string& text) {
  Tell(text, platform::MB_OK | platform::MB_ICONERROR);
}

template <class Handler>
platform::TNotifyEvent Bind(Tmorvex* form, Handler handler) {
  return [form, handler](TObject* sender) { (form->*handler)(sender); };
}

}  // namespace

Tmorvex::Tmorvex()
    : TForm("morvex", 433, 363),
      PrintPreview(this, "PrintPreview", {0, 0, 433, 297}),
      Card2Label(&PrintPreview, "Card2Label", {8, 16, 12, 110}, CardLabels[1]),
      Card1Label(&PrintPreview, "Card1Label", {224, 16, 12, 110}, CardLabels[0]),
      Card2Print(&PrintPreview, "Card2Print", {56, 136, 105, 17}, "Print This Card"),
      Card1Print(&PrintPreview, "Card1Print", {272, 136, 105, 17}, "Print This Card"),
      Card2File1(this, "Card2File1", {16, 8, 177, 21}),
      Card2Button1(this, "Card2Button1", {192, 8, 17, 25}, "..."),
      Card2Text(this, "Card2Text", {16, 32, 193, 81}),
      Card2File2(this, "Card2File2", {16, 112, 177, 21}),
      Card2Button2(this, "Card2Button2", {192, 112, 17, 25}, "..."),
      Card1File1(this, "Card1File1", {232, 8, 177, 21}),
      Card1Button1(this, "Card1Button1", {408, 8, 17, 25}, "..."),
      Card1Text(this, "Card1Text", {232, 32, 193, 81}),
      Card1File2(this, "Card1File2", {232, 112, 177, 21}),
      Card1Button2(this, "Card1Button2", {408, 112, 17, 25}, "..."),
      printLog(this, "printLog", {0, 162, 433, 133}),
      PrintSetup(this, "PrintSetup", {8, 304, 89, 25}, "Set&up Printer"),
      ClearLayout(this, "ClearLayout", {104, 304, 97, 25}, "&Clear Layout"),
      LoadLayout(this, "LoadLayout", {208, 304, 105, 25}, "&Load Layout"),
      SaveLayout(this, "SaveLayout", {320, 304, 105, 25}, "&Save Layout"),
      cbDPI(this, "cbDPI", {8, 336, 89, 21}, ComboStyle::DropDownList),
      cbDotCode(this, "cbDotCode", {104, 336, 137, 21}, ComboStyle::DropDownList),
      About(this, "About", {248, 336, 65, 25}, "&About"),
      Print(this, "Print", {320, 336, 105, 25}, "&Print"),
      document_(layout, {Tell,
                         [](const std::string& text, const std::function<bool()>& done, int ms) {
                           return platform::WaitShowingUntil(text, kWindowCaption, done, ms);
                         },
                         [](const std::string& question) {
                           return platform::AskChoice(question, kWindowCaption,
                                                      platform::MessageIcon::Warning,
                                                      {"_Save", "_Discard", "_Cancel"}, 2);
                         }}) {
  SetBorder(platform::BorderStyle::Single);
  SetMaximizeBox(false);
  SetFont(kFormFont);
  SetCaption("morvex");
  SetIcon(MakeWindowIcon(48));

  SetUpCardControls(Card2Column(), 2);
  SetUpCardControls(Card1Column(), 1);
  printLog.SetVerticalScrollBar(true);
  printLog.SetMaxLength(kFieldSize - 1);
  printLog.SetShowHint(true);
  printLog.SetFont(kLogFont);
  printLog.SetTabStop(false);
  // It reports; typing into it would change nothing. Its report can be selected and copied.
  printLog.SetReadOnly(true);

  cbDPI.SetItems({"300 DPI", "600 DPI", "1200 DPI"});
  cbDPI.SetItemIndex(0);
  cbDotCode.SetItems({"Dotcodes 1 & 2", "Dotcodes 3 & 4", "Dotcodes 5 & 6", "Dotcodes 7 & 8",
                      "Dotcodes 9 & 10", "Dotcodes 11 & 12", "Test Printer Settings"});
  cbDotCode.SetItemIndex(0);
  // The selectors have no caption beside them: Alt+R and Alt+D reach them.
  cbDPI.SetLabel("&Resolution");
  cbDotCode.SetLabel("&Dotcodes shown");
  // One card after the other, each from its top file down to its print box; then the
  // buttons and selectors row by row. printLog only reports.
  SetTabOrder({&Card2File1,   &Card2Button1, &Card2Text,    &Card2File2,  &Card2Button2,
               &Card2Print,   &Card1File1,   &Card1Button1, &Card1Text,   &Card1File2,
               &Card1Button2, &Card1Print,   &PrintSetup,   &ClearLayout, &LoadLayout,
               &SaveLayout,   &cbDPI,        &cbDotCode,    &About,       &Print});

  OnCreate = Bind(this, &Tmorvex::FormCreate);
  OnDestroy = Bind(this, &Tmorvex::FormDestroy);
  cbDotCode.OnChange = Bind(this, &Tmorvex::cbDotCodeChange);
  cbDPI.OnChange = Bind(this, &Tmorvex::cbDPIChange);
  Card1File1.OnChange = Bind(this, &Tmorvex::Card1File1Change);
  Card1File2.OnChange = Bind(this, &Tmorvex::Card1File2Change);
  Card1Text.OnChange = Bind(this, &Tmorvex::Card1TextChange);
  Card2File1.OnChange = Bind(this, &Tmorvex::Card2File1Change);
  Card2File2.OnChange = Bind(this, &Tmorvex::Card2File2Change);
  Card2Text.OnChange = Bind(this, &Tmorvex::Card2TextChange);
  Card1Button1.OnClick = Bind(this, &Tmorvex::Card1Button1Click);
  Card1Button2.OnClick = Bind(this, &Tmorvex::Card1Button2Click);
  Card2Button1.OnClick = Bind(this, &Tmorvex::Card2Button1Click);
  Card2Button2.OnClick = Bind(this, &Tmorvex::Card2Button2Click);
  Card1Print.OnClick = Bind(this, &Tmorvex::Card1PrintClick);
  Card2Print.OnClick = Bind(this, &Tmorvex::Card2PrintClick);
  About.OnClick = Bind(this, &Tmorvex::AboutClick);
  ClearLayout.OnClick = Bind(this, &Tmorvex::ClearLayoutClick);
  SaveLayout.OnClick = Bind(this, &Tmorvex::SaveLayoutClick);
  LoadLayout.OnClick = Bind(this, &Tmorvex::LoadLayoutClick);
  PrintSetup.OnClick = Bind(this, &Tmorvex::PrintSetupClick);
  Print.OnClick = Bind(this, &Tmorvex::PrintClick);

  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  OnDropFiles = [this](TObject* sender, const std::vector<std::string>& paths) {
    FormDropFiles(sender, paths);
  };
  for (platform::TEdit* edit : {&Card1File1, &Card1File2, &Card2File1, &Card2File2}) {
    edit->OnDropFiles = [this, edit](TObject*, const std::vector<std::string>& paths) {
      DropStrip(*edit, paths, Refuse);
    };
    // A name that does not fit is not cut to another one: said, as the file dialog says it.
    edit->OnRefuse = [](TObject*, const std::string&) { Warn(kStripNameNotTakenMessage); };
  }
  Card1Text.OnRefuse = [this](TObject*, const std::string& refused) {
    ShowRefusedTextHint(Card1Text, layout, 2 * layout.selectedPair, refused);
  };
  Card2Text.OnRefuse = [this](TObject*, const std::string& refused) {
    ShowRefusedTextHint(Card2Text, layout, 2 * layout.selectedPair + 1, refused);
  };
  BuildMenu();
}

void Tmorvex::BuildMenu() {
  using platform::TMenuItem;
  const auto click = [this](auto handler) { return Bind(this, handler); };
  TMenuItem layoutMenu("La&yout", "", nullptr);
  layoutMenu.items = {
      TMenuItem("&Open Layout...", "Ctrl+O", click(&Tmorvex::LoadLayoutClick)),
      TMenuItem("&Save Layout...", "Ctrl+S", click(&Tmorvex::SaveLayoutClick)),
      TMenuItem("&Recent Layouts", "", nullptr),
      TMenuItem(),
      TMenuItem("&Print", "Ctrl+P", click(&Tmorvex::PrintClick)),
      TMenuItem("&Check a Scan...", "", click(&Tmorvex::ScanCheckClick)),
      TMenuItem(),
      TMenuItem("&Quit", "Ctrl+Q", click(&Tmorvex::QuitClick)),
  };
  TMenuItem viewMenu("&View", "", nullptr);
  viewMenu.items = {TMenuItem("Page &Preview", "Ctrl+R", click(&Tmorvex::PreviewClick))};
  TMenuItem helpMenu("&Help", "", nullptr);
  helpMenu.items = {
      TMenuItem("&Help", "F1", click(&Tmorvex::HelpClick)),
      TMenuItem("&Keyboard Shortcuts", "", click(&Tmorvex::ShortcutsClick)),
      TMenuItem("&About", "", click(&Tmorvex::AboutClick)),
  };
  Menu = {layoutMenu, viewMenu, helpMenu};
}

void Tmorvex::RefreshRecentMenu() {
  platform::TMenuItem& recent = Menu[0].items[2];
  recent.items.clear();
  for (const std::string& path : LayoutDocument::RecentLayouts()) {
    // Underscores and ampersands in names are not mnemonics.
    std::string caption;
    for (const char c : path) caption += c == '&' ? std::string("&&") : std::string(1, c);
    recent.items.emplace_back(caption, "", [this, path](TObject*) {
      if (ChangesMayGo("loading another layout")) OpenLayoutFile(path);
    });
  }
  recent.enabled = !recent.items.empty();
  MenuChanged();
}

Tmorvex::~Tmorvex() = default;  // the printer is let go with the form, FormDestroy or not

void Tmorvex::FormCreate(TObject*) {
  const WindowSettings settings = ReadWindowSettings();
  printer.printDlg = platform::PRINTDLGA{};
  printer.printDlg.dialog = platform::CurrentPrintDialog();
  layout.printDpi = settings.printDpi;
  // The printer of the last run when it can still be had, else the default printer.
  const RestoredPrinter restored = RestorePrinter(printer, settings.printer, layout.printDpi);
  printerHeld_ = restored.held;
  serverNote_ = restored.serverNote;
  printer.docInfo = platform::DOCINFOA{20, nullptr, nullptr, nullptr, 0};

  document_.SetFolder(settings.layoutFolder);
  stripDialog = StripFileDialog(document_.Folder());
  layoutDialog = LayoutFileDialog(layoutFileName, document_.Folder());

  cbDPI.SetItemIndex(DpiItem(layout.printDpi));
  // The pair of the last run; never test mode, which would print its test strips in place
  // of the layout.
  cbDotCode.SetItemIndex(settings.pairItem < kPairCount ? settings.pairItem : 0);
  cbDotCodeChange(&cbDotCode);
  varn::InitStripImage(varn::SharedStripImage());
  UpdateTitle();
  UpdatePrintLog();
  RefreshRecentMenu();
}

void Tmorvex::FormDestroy(TObject*) {
  WriteSettings();
  if (preview_) preview_->Close();
  printer.printerDC.reset();
}

void Tmorvex::WriteSettings() {
  std::string error;
  // A run without a writable home simply forgets.
  WriteWindowSettings(
      SettingsToKeep(printer.printDlg.devMode, layout.printDpi,
                     layout.testMode ? kPairCount : layout.selectedPair, document_.Folder()),
      error);
}

void Tmorvex::UpdateTitle() {
  SetCaption(document_.Caption());
}

void Tmorvex::SetModified(bool modified) {
  if (document_.SetModified(modified)) UpdateTitle();
}

void Tmorvex::LayoutChanged() {
  if (!preview_ || !preview_->Showing()) return;
  platform::TApplication* application = platform::CurrentApplication();
  if (!application) {
    RefreshPreview();
    return;
  }
  // Typing recomposes the page once the keys stop, not at every key. The loop drops work
  // still pending when it ends, before the form goes.
  application->Windows().Later(this, 300, [this] { RefreshPreview(); });
}

void Tmorvex::RefreshPreview() {
  if (preview_) preview_->ShowPage(layout, printer, varn::SharedStripImage());
}

void Tmorvex::PreviewClick(TObject*) {
  if (!preview_) preview_ = std::make_unique<TPreviewForm>();
  RefreshPreview();
  preview_->Show();
}

void Tmorvex::ScanCheckClick(TObject*) {
  const std::vector<std::string> images = ChooseScanImages(document_.Folder());
  if (images.empty()) return;
  if (!scanCheck_) scanCheck_ = std::make_unique<TScanCheckForm>();
  scanCheck_->ShowCheck(CheckScans(layout, images, varn::SharedStripImage()),
                        FolderOf(images.front()));
}

void Tmorvex::ShortcutsClick(TObject*) {
  Tell(kShortcutsText, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void Tmorvex::HelpClick(TObject*) {
  const std::string readme = HelpReadme(RunningProgramFolder(), BuiltReadmePlaces());
  if (!readme.empty() && platform::OpenDocument(readme)) return;
  Tell(kHelpText, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void Tmorvex::QuitClick(TObject*) {
  Close();
}

void Tmorvex::FormCloseQuery(TObject*, bool& canClose) {
  canClose = ChangesMayGo("closing");
}

bool Tmorvex::ChangesMayGo(const char* action) {
  return document_.ChangesMayGo(action, [this] { SaveLayoutClick(this); });
}

void Tmorvex::ShowCards(bool withLabels) {
  ShowCard(Card1Column(), layout, 2 * layout.selectedPair, withLabels);
  ShowCard(Card2Column(), layout, 2 * layout.selectedPair + 1, withLabels);
}

void Tmorvex::cbDotCodeChange(TObject*) {
  const int i = cbDotCode.ItemIndex();
  if (i < 0) return;  // no entry chosen: the pair shown stays
  UpdatingControls updating(layout);
  const bool test = i >= kPairCount;
  layout.selectedPair = test ? 0 : i;
  layout.testMode = test;
  for (platform::TControl* c : std::initializer_list<platform::TControl*>{
           &Card1File2, &Card2File2, &Card1Text, &Card2Text, &Card1Button2, &Card2Button2})
    c->SetVisible(!test);
  ShowCards(true);
  LayoutChanged();
}

void Tmorvex::cbDPIChange(TObject*) {
  layout.printDpi = DpiOfItem(cbDPI.ItemIndex());
  // A printer that can follow the window is held at the new resolution at once, so that
  // printLog shows what will be printed.
  FitPrinterToPage(printer, layout.printDpi);
  UpdatePrintLog();
  LayoutChanged();
}

// A control's text into a layout field. The controls take no more than the field's 255 bytes,
// so a text is never stored cut. Program writes store the value the field holds already.
void Tmorvex::Store(char (&field)[kFieldSize], const std::string& text) {
  if (text == field || text.size() >= kFieldSize) return;
  SetCardField(field, text);
  SetModified(true);
  LayoutChanged();
}

void Tmorvex::Card1File1Change(TObject*) {
  Store(Card1Slot().topFile, Card1File1.Text());
}
void Tmorvex::Card1File2Change(TObject*) {
  Store(Card1Slot().bottomFile, Card1File2.Text());
}
// A text the program writes into its box is the layout's own: stored as it was (a loaded text
// may break lines with LF alone); only the user's typing stores the box's CR LF text.
void Tmorvex::Card1TextChange(TObject*) {
  if (layout.updatingControls) return;
  Store(Card1Slot().cardText, Card1Text.Text());
  ShowCardTextHint(Card1Text, layout, 2 * layout.selectedPair);
}
void Tmorvex::Card2File1Change(TObject*) {
  Store(Card2Slot().topFile, Card2File1.Text());
}
void Tmorvex::Card2File2Change(TObject*) {
  Store(Card2Slot().bottomFile, Card2File2.Text());
}
void Tmorvex::Card2TextChange(TObject*) {
  if (layout.updatingControls) return;
  Store(Card2Slot().cardText, Card2Text.Text());
  ShowCardTextHint(Card2Text, layout, 2 * layout.selectedPair + 1);
}

void Tmorvex::ChooseStrip(char (&field)[kFieldSize], platform::TEdit& edit) {
  // A relative name is the layout folder's.
  const std::string& folder =
      !layout.layoutFolder.empty() ? layout.layoutFolder : document_.Folder();
  ChooseStripFile(stripDialog, field, edit, folder, Warn);
}

void Tmorvex::Card1Button1Click(TObject*) {
  ChooseStrip(Card1Slot().topFile, Card1File1);
}
void Tmorvex::Card1Button2Click(TObject*) {
  ChooseStrip(Card1Slot().bottomFile, Card1File2);
}
void Tmorvex::Card2Button1Click(TObject*) {
  ChooseStrip(Card2Slot().topFile, Card2File1);
}
void Tmorvex::Card2Button2Click(TObject*) {
  ChooseStrip(Card2Slot().bottomFile, Card2File2);
}

void Tmorvex::FormDropFiles(TObject*, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.size() < 4 || ::strcasecmp(path.c_str() + path.size() - 4, ".dcl") != 0) continue;
    if (ChangesMayGo("loading another layout")) OpenLayoutFile(path);
    return;
  }
  Tell(kDropHint, platform::MB_OK | platform::MB_ICONINFORMATION);
}

// The handlers flip the stored flag rather than read the box: a program write of the box
// must never change a flag.
void Tmorvex::Card1PrintClick(TObject*) {
  if (layout.updatingControls) return;
  Card1Slot().printFlag ^= 1;
  SetModified(true);
  LayoutChanged();
}
void Tmorvex::Card2PrintClick(TObject*) {
  if (layout.updatingControls) return;
  Card2Slot().printFlag ^= 1;
  SetModified(true);
  LayoutChanged();
}

void Tmorvex::AboutClick(TObject*) {
  Tell(kAboutText, platform::MB_OK);
}

void Tmorvex::ClearLayoutClick(TObject*) {
  // Unsaved changes: Save, Discard or Cancel. Otherwise the question of old, with Cancel as
  // the default so that Return never clears. Only an explicit OK clears: a box that could not
  // be shown counts as Cancel.
  if (document_.Modified()) {
    if (!ChangesMayGo("clearing the layout")) return;
  } else if (platform::MessageBoxA(nullptr, kClearLayoutQuestion, kWindowCaption,
                                   platform::MB_OKCANCEL | platform::MB_ICONWARNING |
                                       platform::MB_DEFBUTTON2) != platform::IDOK) {
    return;
  }
  ClearCards(layout);
  {
    UpdatingControls updating(layout);
    ClearCardControls(Card1Column());
    ClearCardControls(Card2Column());
  }
  ShowCardTextHint(Card1Text, layout, 2 * layout.selectedPair);
  ShowCardTextHint(Card2Text, layout, 2 * layout.selectedPair + 1);
  // A cleared layout is a new one (the layout dialog still opens with the name last used).
  document_.Forget();
  UpdateTitle();
  LayoutChanged();
}

bool Tmorvex::SaveTo(const std::string& path) {
  if (!document_.SaveTo(path, lockWaitSeconds)) return false;
  // Relative strip names now count from the new folder: show them as they are held.
  ShowLoadedCards();
  UpdateTitle();
  RefreshRecentMenu();
  return true;
}

void Tmorvex::ShowLoadedCards() {
  UpdatingControls updating(layout);
  ShowCards(false);
}

void Tmorvex::SaveLayoutClick(TObject*) {
  layoutDialog.lpstrInitialDir = document_.Folder().c_str();
  if (ChooseLayoutFile(layoutDialog, LayoutChoice::Save, Warn)) SaveTo(layoutFileName);
}

void Tmorvex::LoadLayoutClick(TObject*) {
  if (!ChangesMayGo("loading another layout")) return;
  layoutDialog.lpstrInitialDir = document_.Folder().c_str();
  if (const auto chosen = ChooseLayoutFile(layoutDialog, LayoutChoice::Open, Warn))
    OpenLayoutFile(*chosen);
}

void Tmorvex::OpenLayoutFile(const std::string& path) {
  if (!document_.Open(path)) return;
  std::memcpy(layoutFileName, document_.Path().c_str(), document_.Path().size() + 1);
  // The report of the last print was about the layout before.
  lastReport_.clear();
  UpdatePrintLog();
  ShowLoadedCards();
  UpdateTitle();
  RefreshRecentMenu();
  LayoutChanged();
}

void Tmorvex::PrintSetupClick(TObject*) {
  // A file printer that follows the window opens the dialog at the window's resolution.
  std::string reason;
  if (ChoosePrinter(printer, false, &reason) == kPrinterHeld) {
    printerHeld_ = true;
    FitPrinterToPage(printer, layout.printDpi);
    lastReport_.clear();
    UpdatePrintLog();
    LayoutChanged();
  } else if (!reason.empty()) {
    // The dialog was confirmed but the printer could not be opened: say so, since no printer
    // is held any more.
    Refuse("The printer could not be set up:\n" + reason);
  }
  UpdateResolutionWarning();
}

void Tmorvex::UpdateResolutionWarning() {
  const ResolutionNotice notice = DescribeResolution(printer, layout.printDpi);
  cbDPI.SetWarning(notice.held && !notice.job.exact);
  cbDPI.SetShowHint(true);
  cbDPI.SetHint(notice.hint);
}

void Tmorvex::UpdatePrintLog() {
  std::string printerLines;
  if (printer.printerDC) {
    printerLines = heldPrinterText_ =
        PrinterInfoText(printer) + DescribeResolution(printer, layout.printDpi).logLines;
  } else {
    // The notice until a printer is chosen; after a setup that was cancelled, the text shown
    // for the printer before, as printLog keeps it.
    printerLines = printerHeld_ ? heldPrinterText_ : NoPrinterLogText(serverNote_);
  }
  printLog.SetText(PrintLogText(printerLines, lastReport_));
  UpdateResolutionWarning();
}

bool Tmorvex::MatchResolution() {
  const int before = layout.printDpi;
  const bool go = kelvane::MatchResolution(
      printer, layout.printDpi,
      {[this] { UpdatePrintLog(); }, Refuse,
       [](const ResolutionQuestion& question) {
         return platform::AskChoice(question.text, kWindowCaption, platform::MessageIcon::Warning,
                                    question.choices, 0);
       }});
  if (layout.printDpi != before) cbDPI.SetItemIndex(DpiItem(layout.printDpi));
  return go;
}

bool Tmorvex::MayOverwritePageFile() {
  const std::string question = ReplacePageFileQuestion(printer);
  return question.empty() ||
         platform::AskChoice(question, kWindowCaption, platform::MessageIcon::Warning,
                             {"_Replace", "_Cancel"}, 1) == 0;
}

void Tmorvex::PrintClick(TObject*) {
  if (!printer.printerDC) {
    Warn(kPrinterNotReadyMessage);
    return;
  }
  if (!MatchResolution() || !MayOverwritePageFile()) return;
  UpdatePrintLog();
  const PrintReport report =
      RunPrintJob(layout, printer, varn::SharedStripImage(), nullptr, /*sendBlankPage=*/false);
  ReportPrint(report);
}

void Tmorvex::ReportPrint(const PrintReport& report) {
  const std::string message = PrintMessage(report);
  if (report.status == PrintReport::Status::NoPrinter) {
    Warn(message);
    return;
  }
  lastReport_ = LastPrintText(report);
  UpdatePrintLog();
  if (!message.empty()) Refuse(message);
}

}  // namespace kelvane
