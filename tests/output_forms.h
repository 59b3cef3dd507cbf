// The forms in which a run of list may answer: the banner, one error message
// in the house form, or a listing (a list head with rows, or none) with its
// closing line, followed at most by the user list file's error message.
#pragma once

#include <string_view>

enum class OutputForm { banner, error, listing, none };

/// The form of a run's standard output, byte for byte as the terminal gets it.
OutputForm output_form(std::string_view out);

/// The banner as the terminal gets it.
extern const std::string_view kBannerBytes;
