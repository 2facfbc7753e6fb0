// Writing generated files so that unchanged output keeps its timestamp and
// a failed run leaves no partial file.
#pragma once

#include <string>
#include <vector>

namespace kestrune {

// The files of one run in one folder. Each file is written under a
// temporary name beside its own and takes its name only at Commit, so a run
// that fails before the commit (a full disk, a bad input found late) leaves
// the folder's earlier files as they were and no partial file. A file that
// already holds exactly its new bytes is left untouched, so a build that
// depends on it does not run again.
class StagedFiles {
 public:
  // With `create_folder`, the folder and its missing parents are created at
  // the first write, and removed again when the run fails before the commit
  // (only those this object created, and only when empty).
  explicit StagedFiles(std::string dir, bool create_folder = false);
  // Removes the temporary files of a run that did not commit.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  const std::string& Dir() const { return dir_; }
  // Creates the folder now (with `create_folder`), so that a folder that
  // cannot be made fails a run before its long stages. Writes call it too.
  // Throws "cannot create folder <dir>: <reason>".
  void CreateFolder();
  // The folder path followed by "/" and the name.
  std::string PathOf(const std::string& name) const;

  // Stages `text` as the file `name`. A name written twice keeps the last
  // text. Throws std::runtime_error("cannot write <path>: <reason>").
  void Write(const std::string& name, const std::string& text);
  // At the commit, removes the files of the folder that `owned` accepts and
  // that this run did not write (an earlier lift's leftovers).
  void RemoveLeftoversAtCommit(bool (*owned)(const std::string& name));
  // Gives every staged file its name, then removes the leftovers. Throws
  // "cannot write <path>: <reason>" or "cannot remove <path>: <reason>".
  void Commit();

 private:
  struct Staged {
    std::string name;
    std::string temporary;  // empty when the file already held the text
  };

  void RemoveLeftovers() const;
  void Discard();

  std::string dir_;
  bool create_folder_;
  bool folder_ready_ = false;
  std::vector<std::string> created_dirs_;  // deepest last
  std::vector<Staged> staged_;
  std::vector<bool (*)(const std::string&)> owned_;
};

// Writes one file the same way: through a temporary file renamed into place
// unless it already holds exactly `text`. Throws
// std::runtime_error("cannot write " + path + ": <reason>").
void WriteFile(const std::string& path, const std::string& text);

}  // namespace kestrune
