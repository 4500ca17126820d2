// POSIX stand-in of the platform seam.
