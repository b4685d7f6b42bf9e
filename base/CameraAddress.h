#pragma once
// A network camera's address (ADDRESS): the log-in some users write into the URL
// (rtsp://user:pass@host/...) is taken out of it, so that the address may be stored, logged and
// shown, and the password kept with the other secrets.

#include "base/Settings.h"

#include <string>

struct CameraAddressParts {
    std::string address;  // the URL without a user name or password
    std::string user;     // URL-decoded; empty when the URL names none
    std::string password; // URL-decoded; empty when the URL holds none
    bool hadUser = false; // the URL held a user part ("user@", "user:pass@", ":pass@")
};

// Splits scheme://[user[:password]@]host[:port][/path...]: the user part is what comes before the
// last "@" of the authority, so a password with an unencoded "@" stays whole. Text that is not
// such a URL (a V4L2 device name, a path) comes back as it is.
CameraAddressParts SplitCameraAddress(const std::string& address);

// The address as a log line or the screen may show it: without a user part, and with the value
// of any query parameter whose name speaks of a password, token or key as "****"
// (snapshot.cgi?user=admin&pwd=...).
std::string ShownCameraAddress(const std::string& address);

// Whether the address's scheme fits the camera type: rtsp:// or rtsps:// for rtsp, http:// or
// https:// for mjpeg and snapshot (any letter case); any text for usb. An empty address fits
// (the camera is not set up yet).
bool CameraAddressFitsType(CameraType type, const std::string& address);
