#pragma once

#include <QString>

// The manual page and the shell completions, made from the tables that the command line is
// parsed by, so that they never disagree with it nor with help.
namespace tervalo::cli {

// tervalo-cli(1) in roff with the man macros. Every character outside ASCII is written as a
// \[uXXXX] escape, which groff reads whatever its input encoding, and a line may break between
// wide characters as help's lines do.
QString manual_page(const QString& song_page_base);

// The completions of bash, zsh and fish: the commands, every command's options, and files or
// folders for the values that name them.
QString bash_completion(const QString& song_page_base);
QString zsh_completion(const QString& song_page_base);
QString fish_completion(const QString& song_page_base);

} // namespace tervalo::cli
