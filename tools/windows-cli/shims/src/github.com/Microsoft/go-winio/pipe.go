// Package winio holds what the docker CLI, compose and buildx take from Microsoft's
// go-winio, which Debian does not package: dialling a Windows named pipe.
//
// This build reaches the engine over TCP (tcp://127.0.0.1:2375), so a named-pipe
// endpoint is refused with an error that names the way that works, instead of a
// connection that silently never comes.
package winio

import (
	"context"
	"errors"
	"fmt"
	"net"
	"time"
)

// ErrPipeUnsupported is what every dial returns, wrapped with the pipe's path.
var ErrPipeUnsupported = errors.New("named pipes are not supported by this build; " +
	"reach the engine over TCP instead, for example DOCKER_HOST=tcp://127.0.0.1:2375 " +
	"or 'docker context use zarured'")

// DialPipe refuses to dial the named pipe path; timeout is not waited for.
func DialPipe(path string, timeout *time.Duration) (net.Conn, error) {
	return DialPipeContext(context.Background(), path)
}

// DialPipeContext refuses to dial the named pipe path.
func DialPipeContext(ctx context.Context, path string) (net.Conn, error) {
	return nil, &net.OpError{Op: "dial", Net: "npipe", Addr: pipeAddr(path),
		Err: fmt.Errorf("%w", ErrPipeUnsupported)}
}

type pipeAddr string

func (pipeAddr) Network() string  { return "npipe" }
func (a pipeAddr) String() string { return string(a) }
