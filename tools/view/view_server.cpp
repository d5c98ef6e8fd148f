#include "tools/view/view_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tools/files.h"
#include "tools/view/view_access.h"
#include "tools/view/view_assets.h"
#include "tools/view/view_model.h"

namespace tendrel::view {

namespace {

// What tells a save: a new file (an editor that renames), a new size or a
// new time of change. -1 when the file cannot be looked at.
struct file_state {
    long long inode = -1, size = -1, seconds = -1, nanoseconds = -1;
    bool operator==(const file_state&) const = default;
};

file_state state_of(const std::string& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return {};
    return {static_cast<long long>(s.st_ino), static_cast<long long>(s.st_size),
            static_cast<long long>(s.st_ctim.tv_sec), static_cast<long long>(s.st_ctim.tv_nsec)};
}

std::string content_type(std::string_view name) {
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    return "text/html; charset=utf-8";
}

// An open page that stays idle is told so now and then, so that a closed
// one is noticed and its thread freed.
constexpr auto keep_alive = std::chrono::seconds(5);

} // namespace

struct workbench::impl {
    view_options options;
    httplib::Server server;
    std::unique_ptr<access> gate;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string model;
    unsigned long generation = 0;
    file_state seen;
    bool stopping = false;

    // Builds the model of the file as it stands now, step by step, and hands
    // each step to every open page; a newer file ends it early. `first`:
    // the first step only, so that the address is printed at once.
    void refresh(const file_state& state, bool first = false) {
        {
            std::lock_guard lock(mutex);
            seen = state;
        }
        model_options m;
        m.scene = options.scene;
        m.plugin = options.plugin;
        auto newer = [&] {
            std::lock_guard lock(mutex);
            return first || stopping || state_of(options.scene) != state;
        };
        try {
            describe_scene(m, [this](const nlohmann::json& j) { publish(j); }, newer);
        } catch (const std::exception& e) {
            publish({{"file", options.scene}, {"error", e.what()}});
        }
    }

    void publish(nlohmann::json j) {
        std::lock_guard lock(mutex);
        j["generation"] = ++generation;
        model = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        changed.notify_all();
    }

    void watch() {
        std::unique_lock lock(mutex);
        while (!changed.wait_for(lock, options.poll, [&] { return stopping; })) {
            const file_state now = state_of(options.scene);
            if (now == seen) continue;
            lock.unlock();
            refresh(now);
            lock.lock();
        }
    }

    void route() {
        httplib::Headers headers{{"Cache-Control", "no-store"},
                                 {"X-Content-Type-Options", "nosniff"},
                                 {"Referrer-Policy", "no-referrer"},
                                 {"Content-Security-Policy",
                                  "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                                  "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                                  "frame-ancestors 'none'"}};
        server.set_default_headers(headers);
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            const std::string why = gate->refusal(req.get_header_value("Host"), req.path);
            if (why.empty()) return httplib::Server::HandlerResponse::Unhandled;
            res.status = 403;
            res.set_content("refused: " + why + "\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        });
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        const std::string name = gate->resource(req.path);
        if (name == "model.json") {
            std::lock_guard lock(mutex);
            res.set_content(model, "application/json");
        } else if (name == "events") {
            stream_events(res);
        } else if (const asset* a = find_asset(name.empty() ? "view.html" : name)) {
            res.set_content(std::string(a->text), content_type(a->name));
        } else {
            res.status = 404;
            res.set_content("no such page\n", "text/plain; charset=utf-8");
        }
    }

    // Each model once, as it comes; the newest first.
    void stream_events(httplib::Response& res) {
        auto sent = std::make_shared<unsigned long>(0);
        res.set_chunked_content_provider("text/event-stream", [this, sent](size_t, httplib::DataSink& sink) {
            std::string event;
            {
                std::unique_lock lock(mutex);
                changed.wait_for(lock, keep_alive, [&] { return stopping || generation != *sent; });
                if (stopping) return false;
                if (generation != *sent) {
                    *sent = generation;
                    event = "data: " + model + "\n\n";
                }
            }
            if (event.empty()) event = ": idle\n\n";
            return sink.write(event.data(), event.size());
        });
    }
};

workbench::workbench(view_options o) : impl_(std::make_unique<impl>()) {
    impl_->options = std::move(o);
    impl_->refresh(state_of(impl_->options.scene), true);
    // The rest comes from the watch, on its first look.
    impl_->seen = file_state{-2, -2, -2, -2};
}

workbench::~workbench() { stop(); }

void workbench::bind() {
    const std::string host = "127.0.0.1";
    // The library's default lets another program listen on the same port
    // (SO_REUSEPORT) and be handed some of the page's requests, token and
    // all: the port is ours alone.
    impl_->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = impl_->options.port;
    if (port == 0) port = impl_->server.bind_to_any_port(host);
    else if (!impl_->server.bind_to_port(host, port)) port = -1;
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(impl_->options.port) + " (" +
                                 std::strerror(errno) + ")");
    impl_->gate = std::make_unique<access>(port, make_token());
    impl_->route();
}

std::string workbench::address() const { return impl_->gate ? impl_->gate->address() : std::string(); }

void workbench::serve() {
    std::thread watcher([this] { impl_->watch(); });
    impl_->server.listen_after_bind();
    stop();
    watcher.join();
}

void workbench::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->server.stop();
}

std::string workbench::model_text() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model;
}

unsigned long workbench::generation() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->generation;
}

int view_command(const view_options& o, std::ostream& out, std::ostream& err) {
    if (!files::read_file(o.scene)) {
        err << "tendrel view: " << o.scene << ": cannot open the file (" << std::strerror(errno) << ")\n";
        return 2;
    }
    // Ctrl-C and SIGTERM are taken here, by this thread alone, so that a
    // play run for the page does not take them for its own.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    workbench bench(o);
    try {
        bench.bind();
    } catch (const std::exception& e) {
        err << "tendrel view: " << e.what() << "\n";
        return 2;
    }
    out << bench.address() << std::endl;
    err << "tendrel view: showing " << o.scene << " as it is saved; Ctrl-C stops\n";
    std::thread server([&] { bench.serve(); });
    int signal = 0;
    sigwait(&ending, &signal);
    bench.stop();
    server.join();
    return 0;
}

} // namespace tendrel::view
