#pragma once
// Where `tendrel run` writes. A plain file is replaced whole through a
// temporary file beside it, made before the run and renamed over the target
// only when every output was written. What cannot be replaced is written
// directly: `-`, a descriptor's name (/dev/stdout, /dev/fd/N), a FIFO, a
// device.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/files.h"
#include "tools/run/run_plot.h"

namespace tendrel::run {

// One file, whatever its names: device and inode.
struct file_id {
    uint64_t device = 0, inode = 0;
    bool operator==(const file_id& o) const { return device == o.device && inode == o.inode; }
};

// The scene being read: a plain file's id, so that no output replaces it.
struct scene_source {
    std::optional<file_id> id;
    std::string key;          // its resolved path, where it has one
    bool from_input = false;  // read from standard input
};
scene_source scene_source_of(const std::string& scene);

class output_file : public text_sink {
public:
    output_file(std::string option, std::string target);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    virtual ~output_file();

    const std::string& option() const { return option_; }
    const std::string& target() const { return target_; }
    bool direct() const { return kind_ != kind::replaced; }
    // Standard output holds this file: the transcript goes elsewhere.
    bool standard_output() const { return kind_ == kind::standard_output; }

    // Checks the output and makes a replaced file's temporary file; an
    // empty answer when it can be written.
    std::string open();
    // Why this output may not be written beside `other` or over the scene;
    // empty when it may.
    std::string clash(const output_file& other) const;
    std::string clash(const scene_source& scene) const;

    // Writing: begin (a FIFO waits for its reader), put the text piece by
    // piece, finish. Each answers why it failed, or "".
    std::string begin(std::ostream& out, std::ostream& err);
    bool put(std::string_view text) override;
    std::string finish();
    // A replaced file takes the place of its target.
    std::string commit();

private:
    enum class kind { replaced, device, descriptor, standard_output, standard_error };
    std::string open_descriptor(int fd);
    std::string open_path();
    std::string follow_links();
    std::string open_device(const std::string& device);
    std::string keep_attributes();
    std::string make_temporary();
    bool flush();
    std::string wait_for_reader(std::ostream& err);

    std::string option_, target_, temporary_, path_;
    std::string key_;  // the resolved path: folder made canonical, then the name
    std::optional<file_id> id_;
    kind kind_ = kind::replaced;
    int fd_ = -1, descriptor_ = -1;
    std::ostream* stream_ = nullptr;
    std::unique_ptr<files::raw_output> raw_;  // standard output, while it holds this file
    std::string buffer_, error_;
    bool keep_mode_ = false;
    unsigned mode_ = 0, owner_ = 0, group_ = 0;
};

} // namespace tendrel::run
