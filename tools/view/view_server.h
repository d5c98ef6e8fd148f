#pragma once
// `tendrel view`: the workbench page of one scene file, served on the
// loopback address while the file is edited. The file is watched; each
// save rebuilds the page's model and pushes it to every open page as a
// server-sent event. Nothing is written.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

namespace tendrel::view {

struct view_options {
    std::string scene;
    std::string plugin;  // empty: the one beside the program
    int port = 0;        // 0: a free one
    // How often the file is looked at: a save shows within this and the
    // time the model takes.
    std::chrono::milliseconds poll{100};
};

class workbench {
public:
    // Reads the scene's joints, links and warnings, so that the first page
    // has them; the graph, the curves and the play follow once serving.
    explicit workbench(view_options o);
    ~workbench();
    workbench(const workbench&) = delete;
    workbench& operator=(const workbench&) = delete;

    // Listens on 127.0.0.1; throws std::runtime_error when it cannot.
    void bind();
    // http://127.0.0.1:PORT/TOKEN/ once bound.
    std::string address() const;
    // Serves and watches the file until stop(), from any thread.
    void serve();
    void stop();

    // The model the page has now (JSON) and its number, which grows with
    // every change seen.
    std::string model_text() const;
    unsigned long generation() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// Serves until SIGINT or SIGTERM. The address is the first line of out.
// 2 when the file cannot be read or the port cannot be had.
int view_command(const view_options& o, std::ostream& out, std::ostream& err);

} // namespace tendrel::view
