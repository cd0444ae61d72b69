#include "platform/gtk/gtk_print_dialog.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr int kFileResolutions[] = {300, 600, 1200};

// The papers a file page is written on, by GTK's paper names.
bool FilePaperOf(const char* name, Paper& paper) {
  if (g_strcmp0(name, GTK_PAPER_NAME_A4) == 0) {
    paper = Paper::A4;
    return true;
  }
  if (g_strcmp0(name, GTK_PAPER_NAME_LETTER) == 0) {
    paper = Paper::Letter;
    return true;
  }
  return false;
}

void CollectSetting(const gchar* key, const gchar* value, gpointer data) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(key, value);
}

// The file printer's page: the dialog's own "Print to File" printer writes PDF or, for a name
// ending in .png, PNG, on Letter or A4 at the resolution of the extra tab.
bool FileChoice(GtkPrintSettings* settings, GtkPageSetup* setup, int dpi, PrinterChoice& choice,
                std::string& error) {
  choice.kind = PrinterChoice::Kind::File;
  choice.dpi = dpi;
  const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  if (!path) {
    error = "no file name was chosen";
    return false;
  }
  choice.path = path;
  g_free(path);
  PageFileType type = PageFileType::Pdf;
  if (!PageFileTypeOf(choice.path, type)) {
    const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    if (format && std::strcmp(format, "pdf") != 0) {
      error = "the page is written as a PDF or PNG file, not as " + std::string(format);
      return false;
    }
  } else if (type == PageFileType::Pbm) {
    error = "the page is written as a PDF or PNG file";
    return false;
  }
  choice.fileType = type;
  const char* paper = setup ? gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)) : "";
  if (!FilePaperOf(paper, choice.paper)) {
    // The dialog lists these two alone (PaperFilter); a paper it kept anyway is refused here.
    error =
        "a page printed to a file is on US Letter or A4 paper, not " +
        std::string(setup ? gtk_paper_size_get_display_name(gtk_page_setup_get_paper_size(setup))
                          : "none");
    return false;
  }
  return true;
}

// Parts of GTK's dialog that offer what the program does not do: one page is printed, once,
// whole. They are found by the names GTK 3's own dialog description gives them: the "Range"
// and "Copies" frames, and scale, "Only print", "Pages per side" and their order with their
// labels on the page setup tab.
constexpr const char* kUnusedParts[] = {
    "frame_template1", "frame_template2",  "box5",   "label9",          "page_set_combo",
    "label8",          "number_up_layout", "label7", "pages_per_sheet", "label6",
};

void HideUnusedParts(GtkWidget* widget) {
  if (GTK_IS_BUILDABLE(widget)) {
    const char* name = gtk_buildable_get_name(GTK_BUILDABLE(widget));
    for (const char* unused : kUnusedParts)
      if (name && std::strcmp(name, unused) == 0) {
        gtk_widget_hide(widget);
        // The dialog shows a printer's option widgets again when the printer changes.
        g_signal_connect_after(widget, "show", G_CALLBACK(gtk_widget_hide), nullptr);
      }
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) HideUnusedParts(GTK_WIDGET(c->data));
    g_list_free(children);
  }
}

// The file printer's paper list cut to the papers a file page is written on. GTK lists every
// common paper (and "Manage Custom Sizes...") for it and fills the list again whenever another
// printer is selected, so the list is cut once GTK has filled it. The list is the dialog's
// "paper_size_combo", a list of page setups and separators; nothing is cut when it is not.
class PaperFilter {
 public:
  // Lives shorter than the dialog.
  PaperFilter(GtkPrintUnixDialog* dialog, GtkWidget* combo) : dialog_(dialog) {
    if (!GTK_IS_COMBO_BOX(combo)) return;
    combo_ = GTK_COMBO_BOX(combo);
    GtkTreeModel* model = gtk_combo_box_get_model(combo_);
    if (!GTK_IS_LIST_STORE(model) || gtk_tree_model_get_n_columns(model) < 1 ||
        !g_type_is_a(gtk_tree_model_get_column_type(model, 0), G_TYPE_OBJECT))
      return;
    store_ = GTK_LIST_STORE(model);
    g_signal_connect_swapped(store_, "row-inserted", G_CALLBACK(Schedule), this);
    g_signal_connect_swapped(dialog_, "notify::selected-printer", G_CALLBACK(Schedule), this);
  }
  ~PaperFilter() {
    if (idle_) g_source_remove(idle_);
    if (store_) g_signal_handlers_disconnect_by_data(store_, this);
    g_signal_handlers_disconnect_by_data(dialog_, this);
  }
  PaperFilter(const PaperFilter&) = delete;
  PaperFilter& operator=(const PaperFilter&) = delete;

  // Cuts the list now, for a file printer.
  void Cut() {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog_);
    if (!store_ || !printer || !gtk_printer_is_virtual(printer)) return;
    GtkTreeModel* model = GTK_TREE_MODEL(store_);
    GtkTreeIter iter;
    bool more = gtk_tree_model_get_iter_first(model, &iter);
    while (more) {
      GObject* object = nullptr;
      gtk_tree_model_get(model, &iter, 0, &object, -1);
      Paper paper;
      const bool keep =
          GTK_IS_PAGE_SETUP(object) &&
          FilePaperOf(
              gtk_paper_size_get_name(gtk_page_setup_get_paper_size(GTK_PAGE_SETUP(object))),
              paper);
      if (object) g_object_unref(object);
      more = keep ? gtk_tree_model_iter_next(model, &iter) : gtk_list_store_remove(store_, &iter);
    }
    // The paper shown was cut: the first left (Letter) takes its place.
    if (gtk_combo_box_get_active(combo_) < 0 && gtk_tree_model_iter_n_children(model, nullptr) > 0)
      gtk_combo_box_set_active(combo_, 0);
  }

 private:
  static void Schedule(PaperFilter* self) {
    if (!self->idle_) self->idle_ = g_idle_add(Run, self);
  }
  static gboolean Run(gpointer data) {
    auto* self = static_cast<PaperFilter*>(data);
    self->idle_ = 0;
    self->Cut();
    return G_SOURCE_REMOVE;
  }

  GtkPrintUnixDialog* dialog_;
  GtkComboBox* combo_ = nullptr;
  GtkListStore* store_ = nullptr;
  guint idle_ = 0;
};

GtkWidget* FindPart(GtkWidget* widget, const char* part) {
  if (GTK_IS_BUILDABLE(widget)) {
    const char* name = gtk_buildable_get_name(GTK_BUILDABLE(widget));
    if (name && std::strcmp(name, part) == 0) return widget;
  }
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = FindPart(GTK_WIDGET(c->data), part);
    g_list_free(children);
  }
  return found;
}

// OK waits while the selected printer's details are still coming or it takes no jobs, as in
// GTK's own response handler, which LeaveOverwriteToThePrint blocks.
void HoldOkBackUntilReady(GtkDialog* dialog, gint response, gpointer) {
  if (response != GTK_RESPONSE_OK) return;
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
  if (printer && (!gtk_printer_has_details(printer) || !gtk_printer_is_accepting_jobs(printer)))
    g_signal_stop_emission_by_name(dialog, "response");
}

// GTK asks "A file named ... already exists. Do you want to replace it?" when the dialog closes
// on "Print to File" with an existing output file, but this dialog only chooses the printer:
// the window asks when the page is written, as the file may come or go before then. GTK asks
// from the one "response" handler it connects when the dialog is made; that handler is
// blocked and its other checks done by HoldOkBackUntilReady. False, leaving GTK's question,
// when the dialog's handlers are not as described.
bool LeaveOverwriteToThePrint(GtkWidget* dialog) {
  const guint response = g_signal_lookup("response", GTK_TYPE_DIALOG);
  constexpr auto kMatch =
      static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
  const gulong gtks = g_signal_handler_find(dialog, kMatch, response, 0, nullptr, nullptr, nullptr);
  if (gtks == 0) return false;
  g_signal_handler_block(dialog, gtks);
  if (g_signal_handler_find(dialog, kMatch, response, 0, nullptr, nullptr, nullptr) != 0) {
    g_signal_handler_unblock(dialog, gtks);
    return false;
  }
  g_signal_connect(dialog, "response", G_CALLBACK(HoldOkBackUntilReady), nullptr);
  return true;
}

// The paper a choice was made with, for the next dialog to open with it.
GtkPageSetup* PageSetupOf(const PrinterChoice& choice) {
  const char* name = nullptr;
  if (choice.kind == PrinterChoice::Kind::File) {
    name = choice.paper == Paper::A4 ? GTK_PAPER_NAME_A4 : GTK_PAPER_NAME_LETTER;
  }
  GtkPaperSize* paper = nullptr;
  if (name) {
    paper = gtk_paper_size_new(name);
  } else if (!choice.media.empty()) {
    paper = gtk_paper_size_new_from_ppd(choice.media.c_str(), nullptr, 0, 0);
  }
  if (!paper) return nullptr;
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size_and_default_margins(setup, paper);
  gtk_paper_size_free(paper);
  return setup;
}

class GtkPrintDialog final : public PrintDialogUi {
 public:
  std::optional<PrinterChoice> Run(const std::optional<PrinterChoice>& previous,
                                   std::string& error) override {
    error.clear();
    GtkWidget* widget = gtk_print_unix_dialog_new("Setup Printer", nullptr);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    // The file printer then offers PDF alone of its formats; a name ending in .png writes PNG.
    gtk_print_unix_dialog_set_manual_capabilities(dialog, GTK_PRINT_CAPABILITY_GENERATE_PDF);
    HideUnusedParts(widget);
    LeaveOverwriteToThePrint(widget);
    auto papers = std::make_unique<PaperFilter>(dialog, FindPart(widget, "paper_size_combo"));
    // The dialog chooses; the window's Print button prints.
    if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_OK))
      gtk_button_set_label(GTK_BUTTON(ok), "_Use This Printer");

    // The resolution of the file printer, which GTK's own tabs do not offer.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Resolution of a page printed to a file:"),
                       FALSE, FALSE, 0);
    GtkWidget* resolution = gtk_combo_box_text_new();
    // Entry 0 follows the window's resolution selector; then the three resolutions.
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(resolution), nullptr,
                              "The window's print resolution");
    int active = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string text = std::to_string(kFileResolutions[i]) + " DPI";
      gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(resolution), nullptr, text.c_str());
      if (previous && !previous->dpiFollowsWindow && previous->dpi == kFileResolutions[i])
        active = i + 1;
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(resolution), active);
    gtk_box_pack_start(GTK_BOX(box), resolution, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    gtk_print_unix_dialog_add_custom_tab(dialog, box, gtk_label_new("File Resolution"));

    if (previous) {
      GtkPrintSettings* settings = gtk_print_settings_new();
      for (const auto& [key, value] : previous->dialogSettings)
        gtk_print_settings_set(settings, key.c_str(), value.c_str());
      gtk_print_settings_set_printer(settings, previous->printer.c_str());
      gtk_print_unix_dialog_set_settings(dialog, settings);
      g_object_unref(settings);
      if (GtkPageSetup* setup = PageSetupOf(*previous)) {
        gtk_print_unix_dialog_set_page_setup(dialog, setup);
        g_object_unref(setup);
      }
    }

    std::optional<PrinterChoice> result;
    if (gtk_dialog_run(GTK_DIALOG(widget)) == GTK_RESPONSE_OK) {
      GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
      GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
      GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog);
      PrinterChoice choice;
      if (!printer) {
        error = "no printer was selected";
      } else {
        choice.printer = gtk_printer_get_name(printer);
        gtk_print_settings_foreach(settings, CollectSetting, &choice.dialogSettings);
        if (gtk_printer_is_virtual(printer)) {
          const int entry = gtk_combo_box_get_active(GTK_COMBO_BOX(resolution));
          choice.dpiFollowsWindow = entry <= 0;
          const int dpi = entry <= 0 ? (previous ? previous->dpi : 0) : kFileResolutions[entry - 1];
          if (FileChoice(settings, setup, dpi, choice, error)) result = std::move(choice);
        } else {
          // The printer tabs' choices that pick a resolution (the PPD's Resolution or print
          // quality, "Print Quality" for an IPP printer); the queue's model says what they
          // print at (OpenPrinterDevice), so that 1200dpi/FastRes 1200 is not taken
          // for 1200.
          choice.kind = PrinterChoice::Kind::Cups;
          for (const char* option : {"Resolution", "cupsPrintQuality", "StpQuality",
                                     "printer-resolution", "print-quality"}) {
            const std::string key = std::string("cups-") + option;
            if (const char* v = gtk_print_settings_get(settings, key.c_str()))
              choice.cupsOptions.push_back({option, v});
          }
          if (const char* q = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_QUALITY)) {
            const char* ipp = std::strcmp(q, "draft") == 0  ? "3"
                              : std::strcmp(q, "high") == 0 ? "5"
                                                            : "4";
            choice.cupsOptions.push_back({"print-quality", ipp});
          }
          const char* ppdPaper =
              setup ? gtk_paper_size_get_ppd_name(gtk_page_setup_get_paper_size(setup)) : nullptr;
          if (ppdPaper) choice.media = ppdPaper;
          result = std::move(choice);
        }
      }
      g_object_unref(settings);
    }
    papers.reset();
    gtk_widget_destroy(widget);
    while (gtk_events_pending()) gtk_main_iteration();
    return result;
  }
};

}  // namespace

std::unique_ptr<PrintDialogUi> MakeGtkPrintDialog() {
  return std::make_unique<GtkPrintDialog>();
}

}  // namespace platform
