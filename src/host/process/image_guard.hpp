#pragma once
// Started from an application image, the carried engine finds its helper programs relative
// to the working directory, which the image's launcher makes the image's usr folder. Started
// from anywhere else, the engine would run the helpers of whatever folder it stands in.

namespace talvo::host {

// True when the engine is the system's, or is carried by an image and the working directory
// is that image's usr folder; otherwise prints one line saying so and returns false (the
// program then ends with status 1, before any helper is started).
bool working_directory_fits_engine();

}  // namespace talvo::host
