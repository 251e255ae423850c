// Walking the inputs and naming the outputs.
#include "batch_plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "formats.h"
#include "cli_error.h"

namespace velmo_cli {
namespace {

// Turns the operands of a batch into pairs of input and output paths, only looking at the disk.
// plan_batch() makes one Planner, hands it the operands in order and takes the plan from finish(),
// which refuses two files bound for one output path. Inputs that cannot be used become faults
// beside the files, so the rest still go on. Folders are told apart by device and inode, so a link
// or another spelling of a path is known as the same folder.
struct DirId {
    dev_t device;
    ino_t inode;
    bool operator==(const DirId &o) const { return device == o.device && inode == o.inode; }
};

std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string base_name(const std::string &path) {
    const std::string p = without_trailing_slashes(path);
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The part of a name after its last dot, "" for none (or a leading dot only).
std::string extension(const std::string &name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

std::string with_type(const std::string &relative, const std::optional<std::string> &type) {
    if (!type) return relative;
    const size_t slash = relative.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = relative.find_last_of('.');
    // A dot counts only inside the last name, and not as its first character. With type "wav",
    // "live.d/track" has its dot at 4 and its name starting at 7, so it becomes
    // "live.d/track.wav"; "x/a.flac" becomes "x/a.wav".
    const size_t stem_end = dot == std::string::npos || dot <= start ? relative.size() : dot;
    return relative.substr(0, stem_end) + "." + *type;
}

class Planner {
  public:
    Planner(const std::string &output_dir, bool recursive, const std::optional<std::string> &type)
        : output_dir_(output_dir), recursive_(recursive), type_(type) {
        struct stat sb {};
        // When stat() fails, as for a folder not made yet, output_id_ stays empty and the walk
        // leaves nothing out.
        if (::stat(output_dir.c_str(), &sb) == 0) {
            if (!S_ISDIR(sb.st_mode))
                usage_error("output " + quoted(output_dir) + " is not a folder");
            output_id_ = DirId{sb.st_dev, sb.st_ino};
        }
    }

    // A file named outright needs no audio extension and may be hidden; walk() is stricter with
    // what it finds.
    void add_operand(const std::string &name) {
        struct stat sb {};
        if (::stat(name.c_str(), &sb) != 0)
            return fault(name, "cannot open input " + quoted(name) + ": " + std::strerror(errno));
        if (S_ISDIR(sb.st_mode)) {
            std::vector<DirId> ancestors;
            return walk(without_trailing_slashes(name), "", DirId{sb.st_dev, sb.st_ino}, ancestors);
        }
        add_file(name, base_name(name), sb);
    }

    BatchPlan finish() {
        std::map<std::string, size_t> by_output;
        for (size_t i = 0; i < plan_.files.size(); ++i) {
            // emplace() keeps an earlier entry and returns it, which gives the message its first
            // input. With type "wav", "a.flac" and "a.ogg" meet here, and so does one file given
            // twice.
            const auto placed = by_output.emplace(plan_.files[i].output, i);
            if (!placed.second)
                usage_error(quoted(plan_.files[placed.first->second].input) + " and " +
                            quoted(plan_.files[i].input) + " would both be written to " +
                            quoted(plan_.files[i].output) +
                            "; convert them into different folders");
        }
        return std::move(plan_);
    }

  private:
    void fault(const std::string &input, const std::string &message) {
        plan_.faults.push_back(PlanFault{input, message});
    }

    void add_file(const std::string &path, const std::string &relative, const struct stat &sb) {
        // Opening a named pipe or a device would wait for a writer or read
        // forever; only regular files are converted.
        if (!S_ISREG(sb.st_mode)) return fault(path, quoted(path) + " is not a regular file");
        plan_.files.push_back(BatchFile{path, join(output_dir_, with_type(relative, type_)),
                                        static_cast<uint64_t>(sb.st_size)});
    }

    // `relative` is empty or ends in "/", so names are appended as they are; the operand folder's
    // own name is not in it.
    void walk(const std::string &folder, const std::string &relative, const DirId &id,
              std::vector<DirId> &ancestors) {
        if (output_id_ && id == *output_id_) return;
        // A link back up the tree would otherwise be walked for ever.
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) return;
        DIR *dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            return fault(folder,
                         "cannot read folder " + quoted(folder) + ": " + std::strerror(errno));
        std::vector<std::string> names;
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
        // readdir() promises no order; sorting keeps the plan's order independent of it.
        std::sort(names.begin(), names.end());

        // Pushed only once the folder has been listed, so the early returns above leave the list
        // balanced. It holds the folders on the current path, not all those seen: one reached
        // through two sibling links is walked twice, under two relative names.
        ancestors.push_back(id);
        for (const std::string &name : names) {
            const std::string path = join(folder, name);
            // Decided before stat(), because when that fails the name alone tells whether the
            // entry deserves a fault.
            const bool audio = is_container_extension(extension(name));
            struct stat sb {};
            if (::stat(path.c_str(), &sb) != 0) {
                // A dangling link, or an entry removed meanwhile.
                if (audio)
                    fault(path, "cannot open input " + quoted(path) + ": " + std::strerror(errno));
                continue;
            }
            if (S_ISDIR(sb.st_mode)) {
                if (recursive_)
                    walk(path, relative + name + "/", DirId{sb.st_dev, sb.st_ino}, ancestors);
            } else if (audio) {
                add_file(path, relative + name, sb);
            }
        }
        ancestors.pop_back();
    }

    std::string output_dir_;
    bool recursive_;
    std::optional<std::string> type_;
    std::optional<DirId> output_id_;
    BatchPlan plan_;
};

} // namespace

BatchPlan plan_batch(const std::vector<std::string> &inputs, const std::string &output_dir,
                     bool recursive, const std::optional<std::string> &type) {
    Planner planner(output_dir, recursive, type);
    for (const std::string &name : inputs) planner.add_operand(name);
    return planner.finish();
}

} // namespace velmo_cli
