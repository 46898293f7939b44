// Package osversion holds what containerd's platform matching takes from Microsoft's
// hcsshim, which Debian does not package: a Windows version and whether a container
// image built for one Windows version runs process-isolated on another.
package osversion

import "fmt"

// OSVersion is a Windows version as major.minor.build.
type OSVersion struct {
	Version      uint32
	MajorVersion uint8
	MinorVersion uint8
	Build        uint16
}

// ToString gives major.minor.build.
func (v OSVersion) ToString() string {
	return fmt.Sprintf("%d.%d.%d", v.MajorVersion, v.MinorVersion, v.Build)
}

// The builds that matter for compatibility.
const (
	// LTSC2019 is Windows Server 2019 (1809).
	LTSC2019 = 17763
	// LTSC2022 is Windows Server 2022: from it on, a host runs images of its own
	// build and of older builds down to this one.
	LTSC2022 = 20348
)

// CheckHostAndContainerCompat says whether an image of the container's version runs
// process-isolated on the host's: the same build always; from LTSC2022 on, a host of a
// newer build than the image's too. An image newer than the host never runs.
func CheckHostAndContainerCompat(host, ctr OSVersion) bool {
	if host.MajorVersion != ctr.MajorVersion || host.MinorVersion != ctr.MinorVersion {
		return false
	}
	if host.Build == ctr.Build {
		return true
	}
	return ctr.Build >= LTSC2022 && host.Build > ctr.Build
}
