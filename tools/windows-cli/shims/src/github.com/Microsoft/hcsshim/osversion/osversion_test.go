package osversion

import "testing"

func TestCheckHostAndContainerCompat(t *testing.T) {
	v := func(major, minor uint8, build uint16) OSVersion {
		return OSVersion{MajorVersion: major, MinorVersion: minor, Build: build}
	}
	cases := []struct {
		name      string
		host, ctr OSVersion
		want      bool
	}{
		{"same build before LTSC2022", v(10, 0, LTSC2019), v(10, 0, LTSC2019), true},
		{"newer host before LTSC2022", v(10, 0, 19041), v(10, 0, LTSC2019), false},
		{"same build LTSC2022", v(10, 0, LTSC2022), v(10, 0, LTSC2022), true},
		{"Windows 11 host, LTSC2022 image", v(10, 0, 22631), v(10, 0, LTSC2022), true},
		{"image newer than host", v(10, 0, LTSC2022), v(10, 0, 22631), false},
		{"image older than LTSC2022 on a newer host", v(10, 0, 22631), v(10, 0, LTSC2019), false},
		{"other major version", v(6, 3, LTSC2022), v(10, 0, LTSC2022), false},
		{"other minor version", v(10, 1, LTSC2022), v(10, 0, LTSC2022), false},
		{"empty versions", OSVersion{}, OSVersion{}, true},
	}
	for _, c := range cases {
		if got := CheckHostAndContainerCompat(c.host, c.ctr); got != c.want {
			t.Errorf("%s: host %s, image %s: got %v", c.name, c.host.ToString(), c.ctr.ToString(), got)
		}
	}
}

func TestToString(t *testing.T) {
	if got := (OSVersion{MajorVersion: 10, MinorVersion: 0, Build: 22631}).ToString(); got != "10.0.22631" {
		t.Errorf("got %q", got)
	}
}
