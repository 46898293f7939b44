package winio

import (
	"context"
	"errors"
	"strings"
	"testing"
	"time"
)

// Every form of dial fails at once, names the pipe and says how to reach the engine.
func TestDialRefusesAtOnceNamingPipeAndTCP(t *testing.T) {
	const path = `\\.\pipe\docker_engine`
	timeout := time.Minute
	ctx, cancel := context.WithCancel(context.Background())
	defer cancel()
	dials := map[string]func() error{
		"DialPipe":               func() error { _, err := DialPipe(path, &timeout); return err },
		"DialPipe without limit": func() error { _, err := DialPipe(path, nil); return err },
		"DialPipeContext":        func() error { _, err := DialPipeContext(ctx, path); return err },
	}
	for name, dial := range dials {
		started := time.Now()
		err := dial()
		if err == nil {
			t.Fatalf("%s: no error", name)
		}
		if elapsed := time.Since(started); elapsed > time.Second {
			t.Errorf("%s: took %v", name, elapsed)
		}
		if !errors.Is(err, ErrPipeUnsupported) {
			t.Errorf("%s: %v is not ErrPipeUnsupported", name, err)
		}
		for _, want := range []string{path, "npipe", "tcp://127.0.0.1:2375"} {
			if !strings.Contains(err.Error(), want) {
				t.Errorf("%s: %q lacks %q", name, err, want)
			}
		}
	}
}
