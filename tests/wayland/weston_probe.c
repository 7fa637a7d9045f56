/* SPDX-License-Identifier: MIT */
/* A weston module for the weston tier: weston has no way for a test to list its windows
 * or close one as its own close does. Loaded with --modules; reads one command a line
 * from the FIFO named by QUORVI_WESTON_PROBE_IN and answers into the file named by
 * QUORVI_WESTON_PROBE_OUT, each answer ending in a line "ok":
 *   views      one line per toplevel: "TITLE|APP_ID|X|Y|WIDTH|HEIGHT|PID", its window
 *              geometry in layout coordinates
 *   close PID  the compositor's close (xdg_toplevel.close) to that program's toplevels */

#include <fcntl.h>
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-server-core.h>

int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);

struct probe {
	struct weston_compositor *compositor;
	int in;
	FILE *out;
	char line[256];
	size_t used;
};

static void
run(struct probe *p, const char *command)
{
	struct weston_view *view;
	int close_pid = 0;

	if (strcmp(command, "views") != 0 && sscanf(command, "close %d", &close_pid) != 1) {
		fprintf(p->out, "unknown command: %s\n", command);
		return;
	}
	wl_list_for_each(view, &p->compositor->view_list, link) {
		struct weston_desktop_surface *ds;
		struct weston_geometry g;
		const char *title, *app_id;

		if (!weston_surface_is_desktop_surface(view->surface))
			continue;
		ds = weston_surface_get_desktop_surface(view->surface);
		if (close_pid) {
			if (weston_desktop_surface_get_pid(ds) == close_pid)
				weston_desktop_surface_close(ds);
			continue;
		}
		g = weston_desktop_surface_get_geometry(ds);
		title = weston_desktop_surface_get_title(ds);
		app_id = weston_desktop_surface_get_app_id(ds);
		fprintf(p->out, "%s|%s|%d|%d|%d|%d|%d\n", title ? title : "",
			app_id ? app_id : "", (int)view->geometry.x + g.x,
			(int)view->geometry.y + g.y, g.width, g.height,
			(int)weston_desktop_surface_get_pid(ds));
	}
}

static int
readable(int fd, uint32_t mask, void *data)
{
	struct probe *p = data;
	ssize_t n;
	char *end;

	(void)mask;
	n = read(fd, p->line + p->used, sizeof p->line - 1 - p->used);
	if (n <= 0)
		return 0;
	p->used += (size_t)n;
	p->line[p->used] = '\0';
	while ((end = strchr(p->line, '\n'))) {
		*end = '\0';
		run(p, p->line);
		fprintf(p->out, "ok\n");
		fflush(p->out);
		p->used -= (size_t)(end + 1 - p->line);
		memmove(p->line, end + 1, p->used + 1);
	}
	if (p->used == sizeof p->line - 1)
		p->used = 0; /* a line too long for any command */
	return 0;
}

WL_EXPORT int
wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *in = getenv("QUORVI_WESTON_PROBE_IN");
	const char *out = getenv("QUORVI_WESTON_PROBE_OUT");
	struct probe *p;

	(void)argc;
	(void)argv;
	if (!in || !out)
		return -1;
	p = calloc(1, sizeof *p);
	if (!p)
		return -1;
	p->compositor = compositor;
	/* Read and write: the FIFO stays open when a writer goes. */
	p->in = open(in, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	p->out = fopen(out, "a");
	if (p->in < 0 || !p->out)
		return -1;
	wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), p->in,
			     WL_EVENT_READABLE, readable, p);
	return 0;
}
