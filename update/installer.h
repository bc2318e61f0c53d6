#pragma once
// The file-system side of the self-replacement, in the program's own folder.
//
// At every moment a complete, runnable program stands under the program
// file's name: the previous program gets a second name "old" (a hard link,
// which fails like a rename when "old" exists; where a hard link is refused,
// a complete copy that appears under "old" in one step), the release is
// downloaded into a new private temporary file in the same folder, and only
// after it has been verified through the descriptor it was written with is
// it made executable and renamed over the program file in one step. Anything
// given up before that is undone: "old" and the temporary file are removed
// again.
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/types.h>

inline constexpr char program_file_name[] = "Zelvorant";
inline constexpr char old_program_file_name[] = "old";

class Installation {
public:
    explicit Installation(const QString& program_folder);
    ~Installation();  // undoes whatever was not put in place
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    QString program_path() const;
    QString old_path() const;
    // Whether the user may create and rename files in the program folder.
    bool folder_writable() const;

    // Gives the program file its second name "old" and creates the temporary
    // file. Throws Failure("Datei \"<program file>\" kann nicht erstellt
    // werden. <reason>") and leaves the folder as it was.
    void begin();
    // The temporary file, open for reading and writing, and its name. It stays
    // open until it is put in place, so that what is checked is what was
    // written, whatever its name comes to hold.
    QFile& download_file() { return download_; }
    QString download_path() const { return download_path_; }
    // Flushes the download to the disk. Throws Failure.
    void finish_download();
    // Makes the download executable and puts it under the program file's
    // name; refuses when its name no longer holds it. Throws Failure. From
    // here on "old" stays for the new program.
    void put_in_place();
    // Removes the temporary file and "old" (when this installation made it).
    void abandon();

private:
    QString folder_;
    QFile download_;  // opened on the descriptor, so it knows no name
    QString download_path_;
    bool made_old_ = false;
    bool placed_ = false;
};

// Starts program by its full path with the arguments, in a session of its
// own, without a shell; it inherits the current folder. The process id, or -1.
pid_t start_detached(const QString& program, const QStringList& arguments);

// The first start after an update: removes "old"; a failure is ignored.
void remove_old_program(const QString& program_folder);

// At every start: removes the temporary files that updates killed on the way
// left in the program folder. A temporary file names the process that made
// it (".Zelvorant-update-<pid>-XXXXXX"); only regular files of this user with
// that name whose process has ended are removed, nothing else.
void remove_stale_update_files(const QString& program_folder);
