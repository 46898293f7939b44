package winio

import (
	"encoding/binary"
	"errors"
	"fmt"
	"strings"
	"unicode/utf16"
)

// ReparsePoint is a symbolic link or a mount point (junction) read from the
// reparse data that FSCTL_GET_REPARSE_POINT returns.
type ReparsePoint struct {
	Target       string
	IsMountPoint bool
}

// The reparse tags this package reads, and the symbolic link's flag for a
// target relative to the link's folder.
const (
	reparseTagMountPoint = 0xA0000003
	reparseTagSymlink    = 0xA000000C
	symlinkFlagRelative  = 1
)

// UnsupportedReparsePointError names a reparse tag that is neither a symbolic
// link nor a mount point.
type UnsupportedReparsePointError struct {
	Tag uint32
}

func (e *UnsupportedReparsePointError) Error() string {
	return fmt.Sprintf("unsupported reparse point %#x", e.Tag)
}

var errShortReparse = errors.New("reparse data too short")

// DecodeReparsePoint reads REPARSE_DATA_BUFFER: an 8-byte header (tag, data
// length, reserved), then for both kinds the substitute and print names'
// offsets and lengths in bytes (four uint16), a uint32 of flags for a symbolic
// link only, and the names in UTF-16LE. The target is the print name, or the
// substitute name without its NT prefix when the print name is empty.
func DecodeReparsePoint(b []byte) (*ReparsePoint, error) {
	if len(b) < 8 {
		return nil, errShortReparse
	}
	tag := binary.LittleEndian.Uint32(b[0:])
	length := int(binary.LittleEndian.Uint16(b[4:]))
	if 8+length > len(b) {
		return nil, errShortReparse
	}
	return decodeReparseData(tag, b[8:8+length])
}

func decodeReparseData(tag uint32, data []byte) (*ReparsePoint, error) {
	header := 8
	switch tag {
	case reparseTagMountPoint:
	case reparseTagSymlink:
		header = 12
	default:
		return nil, &UnsupportedReparsePointError{tag}
	}
	if len(data) < header {
		return nil, errShortReparse
	}
	names := data[header:]
	name := func(at int) (string, error) {
		offset := int(binary.LittleEndian.Uint16(data[at:]))
		size := int(binary.LittleEndian.Uint16(data[at+2:]))
		if size%2 != 0 || offset+size > len(names) {
			return "", fmt.Errorf("reparse name at %d+%d outside its %d bytes", offset, size, len(names))
		}
		units := make([]uint16, size/2)
		for i := range units {
			units[i] = binary.LittleEndian.Uint16(names[offset+2*i:])
		}
		return string(utf16.Decode(units)), nil
	}
	substitute, err := name(0)
	if err != nil {
		return nil, err
	}
	printName, err := name(4)
	if err != nil {
		return nil, err
	}
	target := printName
	if target == "" {
		target = substitute
		relative := tag == reparseTagSymlink && binary.LittleEndian.Uint32(data[8:])&symlinkFlagRelative != 0
		if !relative {
			target = strings.TrimPrefix(target, `\??\`)
		}
	}
	return &ReparsePoint{Target: target, IsMountPoint: tag == reparseTagMountPoint}, nil
}
