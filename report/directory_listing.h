// The listing of every directory the walk found, root first and then in path order,
// each with the bytes of the files directly inside, a screenful at a time.
#pragma once

namespace zemrath {

void print_directory_listing();

} // namespace zemrath
