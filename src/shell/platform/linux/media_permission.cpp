/*
 * Settles the web view's permission requests, allowing or denying at once where the shared rules
 * decide, and otherwise queueing the request behind one modal question. Each view carries one
 * MediaAnswers, owned through the view's object data, holding the page's origin, the consent kept
 * for this run, the open dialog and the waiting requests. A request that needs the person is
 * referenced and queued, and the dialog's response, or a test build's preset answer, settles every
 * queued request the same way and drops its reference. Requests still queued when the view's data
 * is freed are denied.
 */
#include "shell/platform/linux/media_permission.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/access/media_permission.hpp"
#include "shell/app/test_settings.hpp"
#include "shell/platform/linux/webkit_view.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell::platform {

namespace {

// One per view: the person's answer for this run, and the requests that
// wait for it while the question is on screen.
struct MediaAnswers {
    Origin own_origin;
    // Updated by take_consent_answer and read by decide_permission, so an answer can decide later
    // requests without a new question.
    MediaConsent consent;
    // The open dialog, or null; at most one question is on screen per view.
    GtkWidget* question = nullptr;
    // Each entry holds its own reference until one answer settles it or the destructor denies it.
    std::vector<WebKitPermissionRequest*> waiting;

    // Any request still queued when the view's data is freed is denied and its reference dropped.
    ~MediaAnswers() {
        for (WebKitPermissionRequest* request : waiting) {
            webkit_permission_request_deny(request);
            g_object_unref(request);
        }
    }
};

// A media request gives one kind per device it asks for, so camera plus microphone gives two
// kinds; any other request, or a media request for no device, counts as other.
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        return {PermissionKind::other};
    }
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_display_device(media)) {
        kinds.push_back(PermissionKind::display_capture);
    }
    if (webkit_user_media_permission_is_for_video_device(media)) {
        kinds.push_back(PermissionKind::camera);
    }
    if (webkit_user_media_permission_is_for_audio_device(media)) {
        kinds.push_back(PermissionKind::microphone);
    }
    if (kinds.empty()) {
        kinds.push_back(PermissionKind::other);
    }
    return kinds;
}

// The strictest decision over everything the request asks for at once.
PermissionDecision decide(WebKitPermissionRequest* request, const std::string& page_url,
                          const MediaAnswers& answers) {
    // Starts at allow and is only lowered: a deny returns at once and an ask_person lowers the
    // result, so camera allowed with microphone ask_person gives ask_person.
    PermissionDecision result = PermissionDecision::allow;
    for (PermissionKind kind : kinds_of(request)) {
        const PermissionDecision decision =
            decide_permission(kind, true, page_url, answers.own_origin, answers.consent);
        if (decision == PermissionDecision::deny) {
            return decision;
        }
        if (decision == PermissionDecision::ask_person) {
            result = decision;
        }
    }
    return result;
}

void settle(WebKitPermissionRequest* request, bool allowed) {
    if (allowed) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
}

void take_answer(MediaAnswers& answers, ConsentAnswer answer) {
    // The answer is applied to the consent first, and the one resulting decision is used for every
    // waiting request.
    const bool allowed = take_consent_answer(answers.consent, answer);
    std::vector<WebKitPermissionRequest*> waiting;
    // Swapped out so the member list is empty again while the taken requests are settled and
    // released.
    waiting.swap(answers.waiting);
    for (WebKitPermissionRequest* request : waiting) {
        settle(request, allowed);
        g_object_unref(request);
    }
}

void on_question_answered(GtkDialog* dialog, gint response, gpointer data) noexcept {
    auto& answers = *static_cast<MediaAnswers*>(data);
    // Cleared before the dialog is destroyed, so that a later request opens a new question.
    answers.question = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Escape and the window's close button come as GTK_RESPONSE_DELETE_EVENT
    // (GtkDialog's "close" and "delete-event"): no answer to keep.
    take_answer(answers, response == GTK_RESPONSE_ACCEPT   ? ConsentAnswer::yes
                         : response == GTK_RESPONSE_REJECT ? ConsentAnswer::no
                                                           : ConsentAnswer::closed);
}

// Not run in a loop of its own: the view and the page go on while the
// question waits, and the requests are answered when the person answers.
void ask_person(GtkWidget* view, MediaAnswers& answers) {
    // A question already on screen covers this request too, which waits in the list beside the
    // others.
    if (answers.question != nullptr) {
        return;
    }
    GtkWidget* top = gtk_widget_get_toplevel(view);
    const std::string question = media_permission_question(answers.own_origin);
    // Parented to the view's window when the view has one, modal to it, and destroyed along with
    // it.
    GtkWidget* dialog = gtk_message_dialog_new(
        gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Kestrova");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Deny", GTK_RESPONSE_REJECT, "Allow",
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter answers Deny.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_question_answered), &answers);
    answers.question = dialog;
    gtk_widget_show_all(dialog);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) noexcept {
    auto& answers = *static_cast<MediaAnswers*>(data);
    // The address is read when the request arrives, and decide_permission judges that address.
    const std::string page_url = current_address(GTK_WIDGET(view));
    switch (decide(request, page_url, answers)) {
        case PermissionDecision::allow:
            webkit_permission_request_allow(request);
            return TRUE;
        case PermissionDecision::deny:
            webkit_permission_request_deny(request);
            return TRUE;
        case PermissionDecision::ask_person:
            break;
    }
    // The request outlives this handler, so a reference is taken here that take_answer or the
    // destructor later drops.
    answers.waiting.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    // In a test build with a preset answer, that answer is logged with the origin and settles the
    // queue at once, with no dialog shown.
    if (const auto answer = test_permission_answer()) {
        write_line("Media permission asked by " + serialise_origin(answers.own_origin) +
                   ", answered by the test setting: " + (*answer ? "allow" : "deny"));
        take_answer(answers, *answer ? ConsentAnswer::yes : ConsentAnswer::no);
        return TRUE;
    }
    ask_person(GTK_WIDGET(view), answers);
    // TRUE in every path tells WebKit that the request was taken, even when its answer comes later
    // from the dialog.
    return TRUE;
}

}  // namespace

void answer_permission_requests(GtkWidget* view, const Origin& own_origin) {
    // Owned by the view through its object data and freed with it; the signal handler receives the
    // same pointer.
    auto* answers = new MediaAnswers;
    answers->own_origin = own_origin;
    g_object_set_data_full(G_OBJECT(view), "vantrel-media-answers", answers,
                           [](gpointer owned) { delete static_cast<MediaAnswers*>(owned); });
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), answers);
}

}  // namespace vantrel::shell::platform
