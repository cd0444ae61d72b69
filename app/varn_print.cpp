#include "app/varn_print.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/layout_file.h"
#include "app/page_preview.h"
#include "app/print_job.h"
#include "app/print_resolution.h"
#include "app/printer_setup.h"
#include "app/scan_check.h"
#include "app/scan_check_form.h"
#include "app/window_icon.h"
#include "app/window_settings.h"
#include "kelvane_version.h"
#include "platform/cups/cups_printers.h"
#include "platform/files/file_lock.h"
#include "platform/files/paths.h"
#include "platform/print/device_context.h"
#include "platform/text/display_text.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane {

using platform::ComboStyle;
using platform::TObject;

const char kAboutText[] =
    "Kelvane V" KELVANE_VERSION_MAJOR_MINOR
    "\n"
    "\n"
    "Prints Nintendo e-Reader dot-code strips: up to twelve cards on one page, each with a\n"
    "top and a bottom strip and a text, at 300, 600 or 1200 DPI.\n"
    "Strip files may be card binaries, raw strips or strip bitmaps.\n"
    "\n"
    "Version " KELVANE_VERSION;
const char kClearLayoutQuestion[] = "Are you sure you want to clear the layout";
const char kWindowCaption[] = "Kelvane";
const char kLayoutNameTooLongMessage[] =
    "The chosen layout file name is longer than 259 bytes.\n\nPlease choose a shorter name or "
    "folder.";
const char kStripNameTooLongMessage[] =
    "The chosen strip file name is longer than 255 bytes, which a layout cannot hold.\n\n"
    "Please choose a shorter name or folder.";
const char kShortcutsText[] =
    "Keyboard shortcuts\n"
    "\n"
    "Ctrl+O\tLoad a layout\n"
    "Ctrl+S\tSave the layout\n"
    "Ctrl+P\tPrint\n"
    "Ctrl+Q\tQuit\n"
    "F1\tHelp\n"
    "Tab, Ctrl+Tab\tNext field (also out of a card's text)\n"
    "Alt+underlined letter\tThe button of that letter";

Tmorvex* morvex = nullptr;

namespace {

// Filter lists: name, patterns, ..., ended by an empty string.
constexpr char kStripFilter[] = "Nintendo eReader Dotcodes\0*.raw;*.bin;*.bmp\0All Files\0*.*\0";
constexpr char kLayoutFilter[] = "Nintendo eReader Dotcode layout\0*.dcl\0All Files\0*.*\0";

// The help page F1 opens: the README of the source tree the program was built from.
#ifdef KELVANE_README
constexpr char kReadme[] = KELVANE_README;
#else
constexpr char kReadme[] = "";
#endif
const char kHelpText[] =
    "Kelvane prints the dot-code strips of up to twelve cards on one page.\n"
    "\n"
    "Pick a pair of cards in the selector, give each card its top and bottom strip file (\"...\", "
    "typed, or dropped on the field), its text and whether it is printed. Choose the printer with "
    "\"Setup Printer\" and the resolution: strips scan only when the page is printed at the "
    "printer's own resolution. \"Preview\" in the View menu shows the page before it is printed; "
    "printLog tells after each print what was printed and what was left off.";

// path made whole against the current folder; as given when there is none (deleted under us).
std::string WholePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  return ec ? path : whole.string();
}

// "1 card", "2 cards".
std::string Counted(int n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

const platform::TFont kFormFont{"MS Sans Serif", 11};
const platform::TFont kCaptionFont{"@Batang", 11};
const platform::TFont kLogFont{"Courier", 13};

// Sets updatingControls for the lifetime of the guard, so that the check box handlers know
// the program is writing the controls.
class UpdatingControls {
 public:
  explicit UpdatingControls(PrintLayout& layout) : layout_(layout) {
    layout_.updatingControls = true;
  }
  ~UpdatingControls() { layout_.updatingControls = false; }
  UpdatingControls(const UpdatingControls&) = delete;
  UpdatingControls& operator=(const UpdatingControls&) = delete;

 private:
  PrintLayout& layout_;
};

// After a file dialog returned no name: tells the user when that was a name too long for
// its buffer rather than a cancel.
void SayIfNameTooLong(const char* message) {
  if (platform::CommDlgExtendedError() == platform::FNERR_BUFFERTOOSMALL)
    platform::MessageBoxA(nullptr, message, kWindowCaption,
                          platform::MB_OK | platform::MB_ICONWARNING);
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
      Print(this, "Print", {320, 336, 105, 25}, "&Print") {
  SetBorder(platform::BorderStyle::Single);
  SetMaximizeBox(false);
  SetFont(kFormFont);
  SetCaption("morvex");
  SetIcon(MakeWindowIcon(48));

  for (platform::TLabel* label : {&Card1Label, &Card2Label}) {
    label->SetFont(kCaptionFont);
    label->SetWordWrap(true);
  }
  for (platform::TCheckBox* box : {&Card1Print, &Card2Print}) box->SetChecked(true);

  struct Field {
    platform::TCustomEdit* control;
    const char* hint;
  };
  for (const Field& f :
       {Field{&Card2File1, "Top Dotcode - Card 2"}, Field{&Card2Text, "Card 2 Text"},
        Field{&Card2File2, "Bottom Dotcode - Card 2"}, Field{&Card1File1, "Top Dotcode - Card 1"},
        Field{&Card1Text, "Card 1 Text"}, Field{&Card1File2, "Bottom Dotcode - Card 1"}}) {
    f.control->SetHint(f.hint);
    f.control->SetShowHint(true);
    f.control->SetMaxLength(kFieldSize - 1);
  }
  for (platform::TMemo* memo : {&Card1Text, &Card2Text, &printLog}) {
    memo->SetVerticalScrollBar(true);
    memo->SetMaxLength(kFieldSize - 1);
  }
  // Texts are the layout file's ANSI bytes, which the original program reads as Windows-1252.
  Card1Text.SetCoding(platform::TextCoding::Windows1252);
  Card2Text.SetCoding(platform::TextCoding::Windows1252);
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
  for (platform::TEdit* edit : {&Card1File1, &Card1File2, &Card2File1, &Card2File2})
    edit->OnDropFiles = [this, edit](TObject*, const std::vector<std::string>& paths) {
      DropStrip(*edit, paths);
    };
  BuildMenu();
}

TPreviewForm::TPreviewForm()
    : TForm("preview", 441, 620),
      PageImage(this, "PageImage", {8, 8, 425, 585}),
      Summary(this, "Summary", {8, 597, 425, 17}, "") {
  SetBorder(platform::BorderStyle::Single);
  SetMaximizeBox(false);
  SetFont(kFormFont);
  SetCaption("Kelvane - Page Preview");
  SetIcon(MakeWindowIcon(48));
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
  for (const std::string& path : platform::RecentFiles(".dcl")) {
    // Underscores and ampersands in names are not mnemonics.
    std::string caption;
    for (const char c : path) caption += c == '&' ? std::string("&&") : std::string(1, c);
    recent.items.emplace_back(caption, "", [this, path](TObject*) {
      if (ChangesMayGo("loading another layout")) OpenLayoutFile(path);
    });
    if (recent.items.size() == 10) break;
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
  printerHeld_ = false;
  std::string why;
  if (settings.printer) {
    platform::PrinterChoice choice = *settings.printer;
    printer.printDlg.devMode = choice;
    if (choice.kind == platform::PrinterChoice::Kind::File && choice.dpiFollowsWindow)
      choice.dpi = layout.printDpi;
    if (!choice.path.empty() || choice.kind == platform::PrinterChoice::Kind::Cups)
      printerHeld_ = HoldChosenPrinter(printer, choice, why);
  }
  // Without it, the default printer (the dialog still opens with the last run's choice),
  // unless the print server has just not answered.
  if (!printerHeld_ && !platform::IsNoAnswer(why)) {
    why.clear();
    printerHeld_ = ChoosePrinter(printer, true, &why) == kPrinterHeld;
  }
  // A print server that did not answer is named below the notice.
  if (!printerHeld_ && platform::IsNoAnswer(why)) serverNote_ = why;
  FitPrinterToPage(printer, layout.printDpi);
  printer.docInfo = platform::DOCINFOA{20, nullptr, nullptr, nullptr, 0};

  initialFolder_ = settings.layoutFolder;
  stripDialog = platform::OPENFILENAMEA{};
  stripDialog.lpstrFilter = kStripFilter;
  stripDialog.nMaxFile = kFieldSize;
  stripDialog.lpstrDefExt = "raw";
  stripDialog.lpstrInitialDir = initialFolder_.c_str();
  layoutDialog = platform::OPENFILENAMEA{};
  layoutDialog.lpstrFilter = kLayoutFilter;
  layoutDialog.lpstrFile = layoutFileName;
  layoutDialog.nMaxFile = kLayoutNameSize;
  layoutDialog.lpstrDefExt = "dcl";
  layoutDialog.lpstrInitialDir = initialFolder_.c_str();

  cbDPI.SetItemIndex(layout.printDpi == 600 ? 1 : layout.printDpi == 1200 ? 2 : 0);
  cbDotCode.SetItemIndex(settings.pairItem);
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
  WindowSettings settings;
  settings.printDpi = layout.printDpi;
  settings.pairItem = layout.testMode ? kPairCount : layout.selectedPair;
  settings.layoutFolder = initialFolder_;
  if (printer.printDlg.devMode) {
    settings.printer = *printer.printDlg.devMode;
    settings.printer->dialogSettings.clear();
  }
  std::string error;
  WriteWindowSettings(settings, error);  // a run without a writable home simply forgets
}

void Tmorvex::UpdateTitle() {
  const std::string name = platform::BaseName(layoutName_);
  if (name.empty() && !modified_) {
    SetCaption(kWindowCaption);
    return;
  }
  SetCaption(std::string(modified_ ? "*" : "") + (name.empty() ? "Untitled layout" : name) + " - " +
             kWindowCaption);
}

void Tmorvex::SetModified(bool modified) {
  if (modified_ == modified) return;
  modified_ = modified;
  UpdateTitle();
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
  if (!preview_) return;
  const PagePreview page =
      ComposePreview(layout, PreviewGeometry(layout, printer), varn::SharedStripImage());
  const platform::TBounds& b = preview_->PageImage.Bounds();
  preview_->PageImage.SetPicture(PreviewPicture(page, b.width, b.height));
  preview_->Summary.SetCaption(PreviewSummary(page));
}

void Tmorvex::PreviewClick(TObject*) {
  if (!preview_) preview_ = std::make_unique<TPreviewForm>();
  RefreshPreview();
  preview_->Show();
}

void Tmorvex::ScanCheckClick(TObject*) {
  platform::FileDialogRequest request;
  request.title = "Check a Scan";
  request.filters = {{"Page images and scans",
                      {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.pbm", "*.pgm", "*.pnm",
                       "*.ppm", "*.bmp", "*.pdf"}},
                     {"All files", {"*.*"}}};
  request.initialFolder = initialFolder_;
  const std::vector<std::string> images = platform::RunMultipleFileChooser(request);
  if (images.empty()) return;
  if (!scanCheck_) scanCheck_ = std::make_unique<TScanCheckForm>();
  scanCheck_->ShowCheck(CheckScans(layout, images, varn::SharedStripImage()),
                        platform::FolderOf(images.front()));
}

void Tmorvex::ShortcutsClick(TObject*) {
  platform::MessageBoxA(nullptr, kShortcutsText, kWindowCaption,
                        platform::MB_OK | platform::MB_ICONINFORMATION);
}

void Tmorvex::HelpClick(TObject*) {
  if (kReadme[0] && platform::IsFile(kReadme) && platform::OpenDocument(kReadme)) return;
  platform::MessageBoxA(nullptr, kHelpText, kWindowCaption,
                        platform::MB_OK | platform::MB_ICONINFORMATION);
}

void Tmorvex::QuitClick(TObject*) {
  Close();
}

void Tmorvex::FormCloseQuery(TObject*, bool& canClose) {
  canClose = ChangesMayGo("closing");
}

bool Tmorvex::ChangesMayGo(const char* action) {
  if (!modified_) return true;
  const std::string name =
      layoutName_.empty() ? "Untitled layout" : platform::BaseName(layoutName_);
  const std::string text = "The layout \"" + name + "\" has changes that are not saved.\n\n" +
                           "Save them before " + action + "?";
  switch (platform::AskChoice(text, kWindowCaption, platform::MessageIcon::Warning,
                              {"_Save", "_Discard", "_Cancel"}, 2)) {
    case 0:
      SaveLayoutClick(this);
      return !modified_;  // a cancelled or failed save keeps the changes and the window
    case 1:
      return true;
    default:
      return false;
  }
}

void Tmorvex::ShowCards(bool withLabels) {
  const int p = layout.selectedPair;
  const CardSlot& one = layout.cards[2 * p];
  const CardSlot& two = layout.cards[2 * p + 1];
  // Each SetText runs the control's change handler, which stores the same value back.
  Card1File1.SetText(one.topFile);
  Card1File2.SetText(one.bottomFile);
  Card1Text.SetText(one.cardText);
  Card2File1.SetText(two.topFile);
  Card2File2.SetText(two.bottomFile);
  Card2Text.SetText(two.cardText);
  if (withLabels) {
    Card1Label.SetCaption(CardLabels[2 * p]);
    Card2Label.SetCaption(CardLabels[2 * p + 1]);
  }
  // The hints name the card shown, not the column.
  const std::string n1 = std::to_string(2 * p + 1), n2 = std::to_string(2 * p + 2);
  Card1File1.SetHint("Top Dotcode - Card " + n1);
  Card1File2.SetHint("Bottom Dotcode - Card " + n1);
  Card2File1.SetHint("Top Dotcode - Card " + n2);
  Card2File2.SetHint("Bottom Dotcode - Card " + n2);
  ShowTextHint(Card1Text, 2 * p);
  ShowTextHint(Card2Text, 2 * p + 1);
  Card1Print.SetChecked(one.printFlag != 0);
  Card2Print.SetChecked(two.printFlag != 0);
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
  switch (cbDPI.ItemIndex()) {
    case 0:
      layout.printDpi = 300;
      break;
    case 1:
      layout.printDpi = 600;
      break;
    default:
      layout.printDpi = 1200;
      break;
  }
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

void Tmorvex::ShowTextHint(platform::TMemo& memo, int slot) {
  const char* text = layout.cards[slot].cardText;
  std::string hint = "Card " + std::to_string(slot + 1) + " Text";
  const bool differs = platform::WindowsShowsDifferently(text);
  if (differs) {
    const std::string outside = platform::FirstCharacterOutsideWindows1252(text);
    hint += outside.empty()
                ? std::string("\nStored as UTF-8")
                : "\n\"" + outside + "\" has no Windows-1252 byte, so this text is stored as UTF-8";
    hint += ": the Windows program shows it differently.";
  }
  memo.SetWarning(differs);
  memo.SetHint(hint);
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
  ShowTextHint(Card1Text, 2 * layout.selectedPair);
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
  ShowTextHint(Card2Text, 2 * layout.selectedPair + 1);
}

void Tmorvex::ChooseStripFile(char (&field)[kFieldSize], platform::TEdit& edit) {
  // The field's present name is the dialog's initial one; the dialog writes the chosen path
  // into the field itself, and refuses one longer than its 255 bytes. A relative name is the
  // layout folder's.
  const std::string before = field;
  stripDialog.lpstrFile = field;
  stripDialog.nMaxFile = kFieldSize;
  stripDialog.lpstrInitialDir =
      !layout.layoutFolder.empty() ? layout.layoutFolder.c_str() : initialFolder_.c_str();
  if (!platform::GetOpenFileNameA(&stripDialog)) {
    SayIfNameTooLong(kStripNameTooLongMessage);
    return;
  }
  const std::string chosen = field;
  SetCardField(field, before);  // so that the edit's change handler sees the change
  edit.SetText(chosen);
}

void Tmorvex::Card1Button1Click(TObject*) {
  ChooseStripFile(Card1Slot().topFile, Card1File1);
}
void Tmorvex::Card1Button2Click(TObject*) {
  ChooseStripFile(Card1Slot().bottomFile, Card1File2);
}
void Tmorvex::Card2Button1Click(TObject*) {
  ChooseStripFile(Card2Slot().topFile, Card2File1);
}
void Tmorvex::Card2Button2Click(TObject*) {
  ChooseStripFile(Card2Slot().bottomFile, Card2File2);
}

void Tmorvex::DropStrip(platform::TEdit& edit, const std::vector<std::string>& paths) {
  // The first file dropped; a path that does not fit the field is refused, not cut.
  if (paths.empty() || !edit.Visible()) return;
  if (paths[0].size() > kFieldSize - 1) {
    const std::string text = "The file name is longer than 255 bytes:\n" + paths[0];
    platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  edit.SetText(paths[0]);
}

void Tmorvex::FormDropFiles(TObject*, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.size() < 4 || ::strcasecmp(path.c_str() + path.size() - 4, ".dcl") != 0) continue;
    if (ChangesMayGo("loading another layout")) OpenLayoutFile(path);
    return;
  }
  platform::MessageBoxA(nullptr,
                        "Drop a layout file (.dcl) on the window, or a strip file on a card's "
                        "top or bottom field.",
                        kWindowCaption, platform::MB_OK | platform::MB_ICONINFORMATION);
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
  platform::MessageBoxA(nullptr, kAboutText, kWindowCaption, platform::MB_OK);
}

void Tmorvex::ClearLayoutClick(TObject*) {
  // Unsaved changes: Save, Discard or Cancel. Otherwise the question of old, with Cancel as
  // the default so that Return never clears. Only an explicit OK clears: a box that could not
  // be shown counts as Cancel.
  if (modified_) {
    if (!ChangesMayGo("clearing the layout")) return;
  } else if (platform::MessageBoxA(nullptr, kClearLayoutQuestion, kWindowCaption,
                                   platform::MB_OKCANCEL | platform::MB_ICONWARNING |
                                       platform::MB_DEFBUTTON2) != platform::IDOK) {
    return;
  }
  ClearCards(layout);
  {
    UpdatingControls updating(layout);
    for (platform::TCustomEdit* c : std::initializer_list<platform::TCustomEdit*>{
             &Card1File1, &Card1File2, &Card1Text, &Card2File1, &Card2File2, &Card2Text})
      c->SetText("");
    Card1Print.SetChecked(true);
    Card2Print.SetChecked(true);
  }
  ShowTextHint(Card1Text, 2 * layout.selectedPair);
  ShowTextHint(Card2Text, 2 * layout.selectedPair + 1);
  // A cleared layout is a new one (the layout dialog still opens with the name last used).
  layoutName_.clear();
  modified_ = false;
  UpdateTitle();
  LayoutChanged();
}

bool Tmorvex::SaveTo(const std::string& path) {
  std::string error;
  // The same lock as the tool's edits, so a save and a `layout set` never lose each other. A
  // lock another program holds is shown while it is waited for, and given up after a while:
  // the layout then stays here, unsaved.
  platform::ExclusiveFileLock lock;
  platform::LockAttempt attempt = lock.TryLock(path, error);
  if (attempt == platform::LockAttempt::Busy) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", lockWaitSeconds);
    const std::string text = "Another program holds the layout file \"" + path +
                             "\" locked.\n\nWaiting up to " + seconds + " s for it to let go...";
    platform::WaitShowing(
        text, kWindowCaption,
        [&] {
          attempt = lock.TryLock(path, error);
          return attempt != platform::LockAttempt::Busy;
        },
        static_cast<int>(lockWaitSeconds * 1000));
    if (attempt == platform::LockAttempt::Busy)
      error = "could not save " + path +
              ": another program still holds it locked. The layout is kept here, unsaved.";
  } else if (attempt == platform::LockAttempt::Failed) {
    error = "could not save " + path + ": " + error;
  }
  if (attempt != platform::LockAttempt::Held || !SaveLayoutFile(layout, path.c_str(), error)) {
    platform::MessageBoxA(nullptr, error.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  initialFolder_ = platform::FolderOf(path);
  layoutName_ = path;
  {
    // Relative strip names now count from the new folder: show them as they are held.
    UpdatingControls updating(layout);
    ShowCards(false);
  }
  platform::AddRecentFile(path);
  modified_ = false;
  UpdateTitle();
  RefreshRecentMenu();
  return true;
}

void Tmorvex::SaveLayoutClick(TObject*) {
  layoutDialog.lpstrInitialDir = initialFolder_.c_str();
  if (!platform::GetSaveFileNameA(&layoutDialog)) {
    SayIfNameTooLong(kLayoutNameTooLongMessage);
    return;
  }
  SaveTo(layoutFileName);
}

void Tmorvex::LoadLayoutClick(TObject*) {
  if (!ChangesMayGo("loading another layout")) return;
  layoutDialog.lpstrInitialDir = initialFolder_.c_str();
  char before[kLayoutNameSize];
  std::memcpy(before, layoutFileName, sizeof before);
  if (!platform::GetOpenFileNameA(&layoutDialog)) {
    SayIfNameTooLong(kLayoutNameTooLongMessage);
    return;
  }
  const std::string chosen = layoutFileName;
  std::memcpy(layoutFileName, before,
              sizeof before);  // OpenLayoutFile names the layout once loaded
  OpenLayoutFile(chosen);
}

void Tmorvex::OpenLayoutFile(const std::string& given) {
  // Held as a whole path, so that the choosers and Save start in the layout's own folder
  // whatever the current folder is or becomes.
  const std::string path = WholePath(given);
  if (path.size() >= kLayoutNameSize) {
    platform::MessageBoxA(nullptr, kLayoutNameTooLongMessage, kWindowCaption,
                          platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  switch (LoadLayoutFile(layout, path.c_str())) {
    case LayoutLoadResult::Loaded:
      break;
    case LayoutLoadResult::CannotOpen: {
      const std::string text = "Could not open " + path;
      platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                            platform::MB_OK | platform::MB_ICONERROR);
      return;
    }
    case LayoutLoadResult::NewerVersion:
      platform::MessageBoxA(nullptr, kNewerVersionMessage, kWindowCaption, platform::MB_OK);
      return;
    case LayoutLoadResult::NotALayout:
      platform::MessageBoxA(nullptr, kInvalidLayoutMessage, kWindowCaption, platform::MB_OK);
      return;
  }
  std::memcpy(layoutFileName, path.c_str(), path.size() + 1);
  layoutName_ = path;
  initialFolder_ = platform::FolderOf(path);
  {
    UpdatingControls updating(layout);
    ShowCards(false);
  }
  modified_ = false;
  UpdateTitle();
  platform::AddRecentFile(path);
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
    const std::string text = "The printer could not be set up:\n" + reason;
    platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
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
  std::string text;
  if (!printer.printerDC) {
    // The Part's notice until a printer is chosen; after a setup that was cancelled, the text
    // shown for the printer before, as printLog keeps it.
    if (printerHeld_) {
      text = heldPrinterText_;
    } else {
      text = kNoDefaultPrinterMessage;
      if (!serverNote_.empty()) text += "\n\n(" + serverNote_ + ")";
    }
  } else {
    text = heldPrinterText_ =
        PrinterInfoText(printer) + DescribeResolution(printer, layout.printDpi).logLines;
  }
  if (!lastReport_.empty()) text += "\r\n" + lastReport_;
  printLog.SetText(text);
  UpdateResolutionWarning();
}

bool Tmorvex::MatchResolution() {
  FitPrinterToPage(printer, layout.printDpi);
  const platform::CupsJobResolution job = JobResolutionFor(printer, layout.printDpi);
  if (job.exact) return true;
  UpdatePrintLog();
  if (job.deviceDpi <= 0) {
    const std::string text = "The page cannot be printed on this printer:\n" + job.problem;
    platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  const ResolutionQuestion question = AskForResolution(job, layout.printDpi);
  const int answer = platform::AskChoice(question.text, kWindowCaption,
                                         platform::MessageIcon::Warning, question.choices, 0);
  if (answer != question.printerChoice && answer != question.windowChoice) return false;
  const int dpi = answer == question.printerChoice ? job.deviceDpi : layout.printDpi;
  std::string error;
  if (printer.logPixelsX != dpi && !HoldPrinterAt(printer, dpi, error)) {
    const std::string failed =
        "The printer cannot be set to " + std::to_string(dpi) + " DPI:\n" + error;
    platform::MessageBoxA(nullptr, failed.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  if (answer == question.printerChoice) {
    layout.printDpi = dpi;
    cbDPI.SetItemIndex(dpi == 600 ? 1 : dpi == 1200 ? 2 : 0);
  }
  UpdatePrintLog();
  return true;
}

bool Tmorvex::MayOverwritePageFile() {
  const auto& choice = printer.printDlg.devMode;
  if (!choice || choice->kind != platform::PrinterChoice::Kind::File ||
      !platform::IsFile(choice->path))
    return true;
  const std::string text = "The file \"" + choice->path + "\" already exists.\n\nReplace it?";
  return platform::AskChoice(text, kWindowCaption, platform::MessageIcon::Warning,
                             {"_Replace", "_Cancel"}, 1) == 0;
}

void Tmorvex::PrintClick(TObject*) {
  if (!printer.printerDC) {
    platform::MessageBoxA(nullptr, kPrinterNotReadyMessage, kWindowCaption,
                          platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  if (!MatchResolution() || !MayOverwritePageFile()) return;
  UpdatePrintLog();
  const PrintReport report =
      RunPrintJob(layout, printer, varn::SharedStripImage(), nullptr, /*sendBlankPage=*/false);
  ReportPrint(report);
}

void Tmorvex::ReportPrint(const PrintReport& report) {
  std::string text;
  switch (report.status) {
    case PrintReport::Status::NoPrinter:
      platform::MessageBoxA(nullptr, kPrinterNotReadyMessage, kWindowCaption,
                            platform::MB_OK | platform::MB_ICONWARNING);
      return;
    case PrintReport::Status::BadResolution:
    case PrintReport::Status::DeviceFailed:
      text = "The page could not be printed:\n" + report.deviceError;
      lastReport_ =
          "*** Last Print: FAILED ***\r\n" + platform::ToCrLf(report.deviceError) + "\r\n";
      UpdatePrintLog();
      platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                            platform::MB_OK | platform::MB_ICONERROR);
      return;
    case PrintReport::Status::NothingPrinted:
    case PrintReport::Status::Printed:
      break;
  }
  // Every strip left off and every part the printable area cut, in print order.
  std::string lines;
  for (const PrintIssue& issue : PrintIssues(report))
    lines += "Card " + std::to_string(issue.card) + " " + issue.what + ": " + issue.reason + "\r\n";
  const bool nothing = report.status == PrintReport::Status::NothingPrinted;
  std::string where;
  if (!nothing) {
    const auto& choice = printer.printDlg.devMode;
    const std::string destination = printer.printerDC
                                        ? platform::LastDocumentDestination(printer.printerDC.get())
                                        : std::string();
    where = choice && choice->kind == platform::PrinterChoice::Kind::File
                ? "Page written to " + choice->path
            : !destination.empty() ? "Page sent to " + destination
                                   : "Page sent to the printer";
  }
  lastReport_ =
      std::string(nothing ? "*** Last Print: NOTHING PRINTED ***\r\n" : "*** Last Print ***\r\n") +
      (nothing ? "" : where + "\r\n") + Counted(report.cardsPlaced, "card") + " placed, " +
      Counted(report.stripsDrawn, "strip") + " printed\r\n" + lines;
  UpdatePrintLog();
  if (nothing) {
    const std::string message =
        report.cardsPlaced == 0
            ? std::string("Nothing was printed: no card is marked \"Print This Card\".")
            : "Nothing was printed: no strip of the marked cards could be used.\n\n" +
                  std::string(lines.empty() ? "No card names a strip file."
                                            : platform::ToLf(lines));
    platform::MessageBoxA(nullptr, message.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
  }
}

}  // namespace kelvane
