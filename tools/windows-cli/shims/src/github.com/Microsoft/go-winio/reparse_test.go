package winio

import (
	"encoding/binary"
	"errors"
	"testing"
	"unicode/utf16"
)

// reparseData lays out REPARSE_DATA_BUFFER: substitute name first, print name after it.
func reparseData(tag uint32, flags uint32, substitute, print string) []byte {
	encode := func(s string) []byte {
		units := utf16.Encode([]rune(s))
		out := make([]byte, 2*len(units))
		for i, u := range units {
			binary.LittleEndian.PutUint16(out[2*i:], u)
		}
		return out
	}
	sub, prn := encode(substitute), encode(print)
	var data []byte
	data = binary.LittleEndian.AppendUint16(data, 0)
	data = binary.LittleEndian.AppendUint16(data, uint16(len(sub)))
	data = binary.LittleEndian.AppendUint16(data, uint16(len(sub)))
	data = binary.LittleEndian.AppendUint16(data, uint16(len(prn)))
	if tag == reparseTagSymlink {
		data = binary.LittleEndian.AppendUint32(data, flags)
	}
	data = append(append(data, sub...), prn...)
	var b []byte
	b = binary.LittleEndian.AppendUint32(b, tag)
	b = binary.LittleEndian.AppendUint16(b, uint16(len(data)))
	b = binary.LittleEndian.AppendUint16(b, 0)
	return append(b, data...)
}

func TestDecodeReparsePoint(t *testing.T) {
	cases := []struct {
		name   string
		data   []byte
		target string
		mount  bool
	}{
		{"symbolic link with print name", reparseData(reparseTagSymlink, 0, `\??\C:\data\é`, `C:\data\é`), `C:\data\é`, false},
		{"symbolic link, substitute name only", reparseData(reparseTagSymlink, 0, `\??\C:\data`, ""), `C:\data`, false},
		{"relative symbolic link keeps its name", reparseData(reparseTagSymlink, symlinkFlagRelative, `..\data`, ""), `..\data`, false},
		{"junction", reparseData(reparseTagMountPoint, 0, `\??\D:\mnt`, `D:\mnt`), `D:\mnt`, true},
		{"junction, substitute name only", reparseData(reparseTagMountPoint, 0, `\??\D:\mnt`, ""), `D:\mnt`, true},
	}
	for _, c := range cases {
		rp, err := DecodeReparsePoint(c.data)
		if err != nil {
			t.Errorf("%s: %v", c.name, err)
			continue
		}
		if rp.Target != c.target || rp.IsMountPoint != c.mount {
			t.Errorf("%s: got %+v", c.name, *rp)
		}
	}
}

func TestDecodeReparsePointRefusesBadData(t *testing.T) {
	link := reparseData(reparseTagSymlink, 0, `\??\C:\data`, `C:\data`)
	outside := append([]byte(nil), link...)
	binary.LittleEndian.PutUint16(outside[8+6:], 200) // print name longer than the data
	cases := map[string][]byte{
		"empty":                       nil,
		"header only":                 link[:8],
		"length past the end":         link[:len(link)-2],
		"name outside the buffer":     outside,
		"symbolic link without flags": reparseData(reparseTagMountPoint, 0, "", "")[:8+8],
	}
	// The last: a symbolic link's tag on a mount point's 8-byte layout.
	binary.LittleEndian.PutUint32(cases["symbolic link without flags"], reparseTagSymlink)
	for name, data := range cases {
		if rp, err := DecodeReparsePoint(data); err == nil {
			t.Errorf("%s: accepted as %+v", name, *rp)
		}
	}
	_, err := DecodeReparsePoint(reparseData(0x80000017, 0, "", "")[:8+8])
	var unsupported *UnsupportedReparsePointError
	if !errors.As(err, &unsupported) || unsupported.Tag != 0x80000017 {
		t.Errorf("an unknown tag: %v", err)
	}
}
