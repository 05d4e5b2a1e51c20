// Native dialogs for the page: the folder picker and message boxes, all answered through
// their response signal so the event loop keeps running while they are open.
#include "shell/gtk/shell_state.hpp"
#include "shell/host/test_hooks.hpp"

namespace corvane::shell {

namespace {

template <class Done>
struct Pending {
  Done done;
};

using FolderDone = std::function<void(std::optional<std::string>)>;
using MessageDone = std::function<void(bool)>;

// The folder the user chose last in this run; the next picker opens there.
std::string& last_chosen_folder() {
  static std::string folder;
  return folder;
}

// A native chooser is made with a reference of its own, which its response hands back.
void on_folder_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending<FolderDone>> pending(static_cast<Pending<FolderDone>*>(data));
  [[maybe_unused]] g_autoptr(GtkNativeDialog) owned = dialog;
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) {
      folder = name;
      last_chosen_folder() = name;
    }
  }
  pending->done(std::move(folder));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending<MessageDone>> pending(static_cast<Pending<MessageDone>*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using FileRequest = std::unique_ptr<WebKitFileChooserRequest, ObjectUnref>;

// A chooser's list of file names, each name a string of its own.
struct NamesFree {
  void operator()(GSList* names) const { g_slist_free_full(names, g_free); }
};

struct FileChoice {
  DesktopShell::State* state;
  FileRequest request;  // a reference of its own, held until answered
};

void answer_file_choice(FileChoice& choice, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(choice.request.get());
  } else {
    std::vector<const gchar*> list;
    list.reserve(paths.size() + 1);
    for (const auto& path : paths) list.push_back(path.c_str());
    list.push_back(nullptr);
    // The page hears the paths before the field changes: what it keeps of them is there by the
    // time it reads the chosen file.
    choice.state->services.emit("files-chosen", Json{{"paths", paths}});
    webkit_file_chooser_request_select_files(choice.request.get(), list.data());
  }
  choice.request.reset();
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileChoice> choice(static_cast<FileChoice*>(data));
  [[maybe_unused]] g_autoptr(GtkNativeDialog) owned = dialog;
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    const std::unique_ptr<GSList, NamesFree> names(
        gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
    for (GSList* item = names.get(); item; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
    }
  }
  answer_file_choice(*choice, paths);
}

GtkMessageType message_type(DialogKind kind, bool question) {
  switch (kind) {
    case DialogKind::Warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::Error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::Info:
      break;
  }
  return question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
}

}  // namespace

void pick_folder(DesktopShell::State& state, FolderPick pick, FolderDone done) {
  // Whole-program tests answer the picker without a human; an empty value is a cancel.
  if (auto answer = test_hook(TestHook::PickedFolder)) {
    done(answer->empty() ? std::nullopt : std::move(answer));
    return;
  }
  const char* title = pick.title.empty() ? "Select Folder" : pick.title.c_str();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title, GTK_WINDOW(state.window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  // Without a folder to start in, the chooser opens on its recent files, where "Select" has
  // nothing to select.
  const std::string start = pick.start_folder               ? *pick.start_folder
                            : !last_chosen_folder().empty() ? last_chosen_folder()
                                                            : std::string(g_get_home_dir());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  // A mistyped name must not become a new folder in the user's tree.
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_folder_response),
                   new Pending<FolderDone>{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void choose_files_for_page(DesktopShell::State& state, WebKitFileChooserRequest* request) {
  auto choice = std::make_unique<FileChoice>(FileChoice{
      &state, FileRequest(static_cast<WebKitFileChooserRequest*>(g_object_ref(request)))});
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Select File", GTK_WINDOW(state.window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog),
                                       webkit_file_chooser_request_get_select_multiple(request));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), choice.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message(DesktopShell::State& state, MessageBox box, MessageDone done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(state.window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(box.kind, box.question), GTK_BUTTONS_NONE, "%s", box.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  if (box.question) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.cancel_label.c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.c_str(), GTK_RESPONSE_YES);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.empty() ? "_OK" : box.ok_label.c_str(),
                          GTK_RESPONSE_OK);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   new Pending<MessageDone>{std::move(done)});
  gtk_widget_show(dialog);
}

}  // namespace corvane::shell
