// Where a movie named on the command line lies: a file name may be followed by a query, as a URL
// is ("movie.swf?a=1&b=two"), whose variables the movie reads from its URL.
#ifndef VIREO_TOOLS_RUNNER_MOVIELOCATION_H
#define VIREO_TOOLS_RUNNER_MOVIELOCATION_H

#include <string>

namespace runner {

// The file of a movie name: the name itself when it names an existing file ('?' and all), else
// the text before the first '?' at which an existing file is named, else the name unchanged (the
// file is then missing). The host adapter splits the name in the same way and gives the player
// the file's URL with the query.
std::string MovieFileOf(const std::string& movie);

}  // namespace runner

#endif
